// A program with no code of its own: it links one engine library whole,
// against the libraries below it only (see src/CMakeLists.txt).
int main() { return 0; }
