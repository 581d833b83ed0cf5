/*
 * Reads script text held in memory and turns it into lines, tokens and numbers. A caller opens a
 * reader, then alternates ReadScriptLine and SplitScriptLine until no line is left, and passes
 * tokens to the parsers. All reading state lives in the ScriptReader record, which owns its text
 * until CloseScriptReader releases it. Splitting works on the line last read, and each new split
 * overwrites the earlier tokens.
 */
#include "resources/script_reader.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "resources/container.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

// ---- byte sets -------------------------------------------------------------

int32_t IsInByteSet(const ByteSet* set, int32_t c) {
    // The range test comes before the lookup, so a negative character value is simply not a member
    // and never indexes the array.
    if (c < 0 || c > 255) return 0;
    return set->entries[c] != 0 ? 1 : 0;
}

void AddToByteSet(ByteSet* set, int32_t c) {
    if (c < 0 || c > 255) return;
    set->entries[c] = 1;
}

void ClearByteSet(ByteSet* set) { std::memset(set->entries, 0, sizeof set->entries); }

void MakeByteSet(ByteSet* set, std::initializer_list<int32_t> values) {
    ClearByteSet(set);
    for (int32_t c : values) {
        // Anything after the end mark is dropped: {'a', -1, 'b'} adds only 'a'.
        if (c < 0) break;
        AddToByteSet(set, c);
    }
}

namespace {

// Built at compile time, so readers opened by other start-up code never see
// an empty set.
constexpr ByteSet MakeScriptDelimiters() {
    ByteSet set;
    for (unsigned char c : {'\t', ' ', '=', ',', ';', ':'}) set.entries[c] = 1;
    return set;
}

// Characters are looked up by their signed value, so bytes 0x80..0xFF are
// never delimiters.
bool IsDelimiter(const ScriptReader* reader, char c) {
    return IsInByteSet(&reader->delimiters, static_cast<signed char>(c)) != 0;
}

bool IsLineEnd(uint8_t c) {
    // A NUL ends the line like CR and LF do, so the reader always moves on.
    return c == '\r' || c == '\n' || c == '\0';
}

}  // namespace

constinit const ByteSet ScriptDelimiters = MakeScriptDelimiters();

// ---- reader ----------------------------------------------------------------

int32_t OpenScriptReaderText(ScriptReader* reader, const uint8_t* text, uint32_t size) {
    // Closing first releases any text the reader still holds, so the record must be
    // value-initialised or already used, never raw memory. The source bytes must not lie in the
    // reader's own text, which is gone before the copy is made.
    CloseScriptReader(reader);
    if (text == nullptr && size > 0) return 0;
    uint8_t* copy = static_cast<uint8_t*>(AllocZeroed(size));
    if (copy == nullptr) return 0;
    if (size > 0) std::memcpy(copy, text, size);
    reader->text = copy;
    reader->size = size;
    RewindScriptReader(reader);
    return 1;
}

int32_t OpenScriptReader(ScriptReader* reader, const char* name) {
    CloseScriptReader(reader);
    int32_t size = 0;
    uint8_t* text = ReadCdataFile(name, &size);
    if (text == nullptr) text = ReadWholeFile(name, &size);
    // A negative size is refused here because the cast below would turn it into a huge unsigned
    // length.
    if (text == nullptr || size < 0) {
        FreeMemory(text);
        return 0;
    }
    // The reader takes over the loaded buffer without copying it; CloseScriptReader frees it.
    reader->text = text;
    reader->size = static_cast<uint32_t>(size);
    RewindScriptReader(reader);
    return 1;
}

void RewindScriptReader(ScriptReader* reader) {
    reader->cursor = reader->text;
    reader->offset = 0;
    reader->lineCounter = 0;
    // A changed delimiter set lasts only until the next rewind. The current line and tokens are
    // not touched by rewinding.
    reader->delimiters = ScriptDelimiters;
}

int32_t ReadScriptLine(ScriptReader* reader, int32_t upperCase) {
    // Clearing all 1024 bytes keeps the line NUL-terminated, since at most 1022 characters are
    // stored.
    std::memset(reader->line, 0, sizeof reader->line);
    reader->lineLength = 0;
    if (reader->text == nullptr || reader->offset >= reader->size) return 0;

    // This counts delivered lines, not lines of the source text: blank lines are swallowed with
    // the preceding line end, and a long line counts once per piece.
    ++reader->lineCounter;
    int32_t length = 0;
    while (reader->offset < reader->size && length < kScriptMaxLineChars) {
        const uint8_t c = *reader->cursor;
        if (IsLineEnd(c)) break;
        reader->line[length++] = static_cast<char>(upperCase && c >= 'a' && c <= 'z' ? c - 32 : c);
        ++reader->cursor;
        ++reader->offset;
    }
    // A whole run of line ends is consumed at once, so CR LF counts as one break and "a\r\n\r\nb"
    // yields just "a" and "b". A blank line at the very start of the text still arrives as an
    // empty line.
    while (reader->offset < reader->size && IsLineEnd(*reader->cursor)) {
        ++reader->cursor;
        ++reader->offset;
    }

    // The cut happens before tokens are split, so a '#' inside double quotes also starts a
    // comment.
    const char* hash = static_cast<const char*>(std::memchr(reader->line, '#', static_cast<size_t>(length)));
    if (hash != nullptr) {
        const int32_t cut = static_cast<int32_t>(hash - reader->line);
        std::memset(reader->line + cut, 0, static_cast<size_t>(length - cut));
        length = cut;
    }
    reader->lineLength = length;
    return 1;
}

namespace {

// Reads one token starting at *pos (below limit) into `token`; false when
// only delimiters are left.
bool ReadScriptToken(const ScriptReader* reader, int32_t* pos, int32_t limit, char* token) {
    const char* line = reader->line;
    int32_t p = *pos;
    while (p < limit && line[p] != '\0' && IsDelimiter(reader, line[p])) ++p;
    // Lines never hold a NUL before their length; should one appear, it ends
    // the tokens rather than yielding empty ones.
    if (p >= limit || line[p] == '\0') {
        *pos = p;
        return false;
    }

    int32_t n = 0;
    // A quote counts only at the start of a token: a"b c" splits into a"b and c". An empty pair of
    // quotes yields an empty token, and a missing closing quote lets the token run to the end of
    // the line.
    if (line[p] == '"') {
        ++p;
        while (p < limit && line[p] != '\0' && line[p] != '"' && n < kScriptMaxTokenChars)
            token[n++] = line[p++];
        if (p < limit && line[p] == '"') ++p;
    } else {
        // A token stopped by the length limit leaves its rest for the next call, so 100 plain
        // characters give tokens of 80 and 20.
        while (p < limit && line[p] != '\0' && !IsDelimiter(reader, line[p]) && n < kScriptMaxTokenChars)
            token[n++] = line[p++];
    }
    token[n] = '\0';
    *pos = p;
    return true;
}

}  // namespace

int32_t SplitScriptLine(ScriptReader* reader) {
    reader->tokenCount = 0;
    std::memset(reader->tokens, 0, sizeof reader->tokens);
    if (reader->text == nullptr) return 0;

    int32_t pos = 0;
    const int32_t limit = reader->lineLength;
    // The count is tested first, so no token is read or stored past the last slot. Text beyond 64
    // tokens is ignored.
    while (reader->tokenCount < kScriptMaxTokens &&
           ReadScriptToken(reader, &pos, limit, reader->tokens[reader->tokenCount])) {
        ++reader->tokenCount;
    }
    return 1;
}

void CloseScriptReader(ScriptReader* reader) {
    // The text must be freed before the reset wipes the only pointer to it. After the reset,
    // closing again cannot free the same text twice.
    FreeMemory(reader->text);
    *reader = ScriptReader{};
}

// ---- number parsers --------------------------------------------------------

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// All digits (at least one) from `text`; the value modulo 2^32.
bool ReadDigits(const char* text, uint32_t* value) {
    if (*text == '\0') return false;
    uint32_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (!IsDigit(*p)) return false;
        // Large values wrap without an error: "4294967297" gives 1.
        v = v * 10u + static_cast<uint32_t>(*p - '0');
    }
    *value = v;
    return true;
}

locale_t CLocale() {
    // Created on first use and kept for the life of the program, so parsing does not build a
    // locale per number.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

int32_t ParseUnsigned(const char* text, uint32_t* out) {
    if (text == nullptr || *text == '\0') {
        *out = 0;
        return 0;
    }
    uint32_t v;
    if (!ReadDigits(text, &v)) return 0;
    *out = v;
    return 1;
}

int32_t ParseNonNegativeInt(const char* text, int32_t* out) {
    // Success does not mean the value was kept: "3000000000" returns 1 with *out at 0, and
    // "4294967301" wraps to 5.
    uint32_t v = 0;
    if (!ParseUnsigned(text, &v)) {
        *out = 0;
        return 0;
    }
    *out = v > 0x7FFFFFFFu ? 0 : static_cast<int32_t>(v);
    return 1;
}

int32_t ParseInt(const char* text, int32_t* out) {
    if (text == nullptr || *text == '\0') {
        *out = 0;
        return 0;
    }
    const bool negative = text[0] == '-';
    uint32_t v;
    if (!ReadDigits(text + (negative ? 1 : 0), &v)) return 0;
    // Negating as unsigned avoids signed overflow, so "-2147483648" comes out exactly as the
    // lowest int32.
    if (negative) v = 0u - v;
    *out = static_cast<int32_t>(v);
    return 1;
}

int32_t ParseFloat(const char* text, float* out) {
    if (text == nullptr || *text == '\0') {
        *out = 0.0f;
        return 0;
    }
    // This walk decides the syntax before strtof_l sees the text, keeping out forms that function
    // would accept, such as "inf", "nan", hex or leading blanks. "-.5" and "5." pass; "e5" fails
    // because no digit precedes the mark.
    bool digits = false;
    bool dot = false;
    bool exponent = false;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (IsDigit(c)) {
            digits = true;
        } else if (c == '-' && p == text) {
        } else if (c == '.' && !dot && !exponent) {
            dot = true;
        } else if ((c == 'e' || c == 'E') && !exponent && digits) {
            exponent = true;
        } else {
            return 0;
        }
    }
    // Catches "-", "." and "-.", which pass the character checks but hold no number.
    if (!digits) return 0;
    // With a decimal-comma locale, "1.5" would be read as 1, so the program's current locale is
    // not used.
    locale_t loc = CLocale();
    if (loc == static_cast<locale_t>(0)) return 0;
    const float v = strtof_l(text, nullptr, loc);
    // An overflow would hand infinity to the level data.
    if (std::isinf(v)) return 0;
    *out = v;
    return 1;
}
