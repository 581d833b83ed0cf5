#pragma once
// Script reader: the level script and level files are text, read line by line
// (cut at the first '#') and split into tokens at a fixed set of delimiters; a
// token in double quotes may hold delimiters. Strict number parsers accept a
// token only when all of its characters fit the number's syntax.

#include <cstdint>
#include <initializer_list>

// 256-entry membership set of byte values.
struct ByteSet {
    uint8_t entries[256] = {};
};

// 1 when 0 <= c <= 255 and c is a member, else 0.
int32_t IsInByteSet(const ByteSet* set, int32_t c);
// Adds c; values outside 0..255 are ignored.
void AddToByteSet(ByteSet* set, int32_t c);
// Removes every member.
void ClearByteSet(ByteSet* set);
// Clears the set, then adds each listed value below 256 up to the first
// negative one (the end mark), e.g. MakeByteSet(&set, {'a', 'b', -1}).
void MakeByteSet(ByteSet* set, std::initializer_list<int32_t> values);

constexpr int32_t kScriptLineSize = 1024;
// Longest piece of a text line delivered as one line.
constexpr int32_t kScriptMaxLineChars = 1022;
constexpr int32_t kScriptMaxTokens = 64;
constexpr int32_t kScriptMaxTokenChars = 80;

// Tab, space, '=', ',', ';' and ':'.
extern const ByteSet ScriptDelimiters;

// One open script, in the caller's storage. A value-initialised or closed
// record is all zeros.
struct ScriptReader {
    uint8_t* text = nullptr;  // the whole text, not NUL-terminated; null when closed
    uint32_t size = 0;
    const uint8_t* cursor = nullptr;
    uint32_t offset = 0;  // bytes consumed so far
    ByteSet delimiters;
    char line[kScriptLineSize] = {};
    int32_t lineLength = 0;
    int32_t lineCounter = 0;  // lines read since the last rewind
    int32_t tokenCount = 0;
    char tokens[kScriptMaxTokens][kScriptMaxTokenChars + 1] = {};
};

// Loads the named file, from a container when it is one, otherwise as plain
// bytes (both through the file layer), then rewinds. 1 when a text was loaded.
int32_t OpenScriptReader(ScriptReader* reader, const char* name);
// Opens a copy of `size` bytes of text held in memory (tools, tests, fuzzing).
int32_t OpenScriptReaderText(ScriptReader* reader, const uint8_t* text, uint32_t size);
// Back to the first line without reloading.
void RewindScriptReader(ScriptReader* reader);
// The next line into reader->line, ASCII letters upper-cased when `upperCase`
// is set; 1 when a line was read (also an empty one), 0 at the end or when
// nothing is open. Lines longer than 1022 characters arrive in pieces.
int32_t ReadScriptLine(ScriptReader* reader, int32_t upperCase);
// Splits the current line into at most 64 tokens of at most 80 characters;
// 1 after splitting, 0 when nothing is open.
int32_t SplitScriptLine(ScriptReader* reader);
// Releases the text and clears the whole record.
void CloseScriptReader(ScriptReader* reader);

// Number parsers: 1 when the whole text fits the syntax. A null or empty text
// sets *out to 0 and returns 0; other rejections leave *out unchanged.
// Decimal digits only; the value modulo 2^32.
int32_t ParseUnsigned(const char* text, uint32_t* out);
// ParseUnsigned; a value negative as int32 becomes 0, and so does *out on any rejection.
int32_t ParseNonNegativeInt(const char* text, int32_t* out);
// Optional leading '-', at least one digit; the value modulo 2^32 as int32.
int32_t ParseInt(const char* text, int32_t* out);
// Optional leading '-', digits, at most one '.' (never after the exponent mark),
// at most one 'e'/'E' after a digit, no '+' and no exponent sign; read in the C
// locale.
// A value that overflows to infinity is refused.
int32_t ParseFloat(const char* text, float* out);
