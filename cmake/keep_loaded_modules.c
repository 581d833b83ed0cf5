/* Linked into every program of the sanitizer build: libraries loaded at run time
   (the GL driver behind SDL's renderer) are never unloaded. An unloaded library's
   globals no longer hold its allocations and its code no longer has a name, so
   LeakSanitizer would report what it keeps for the whole run as leaks that no
   suppression can name. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
