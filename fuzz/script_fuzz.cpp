// The script reader over arbitrary text: every line split into tokens and every
// token given to every number parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "resources/script_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptReader reader;
    if (!OpenScriptReaderText(&reader, data, static_cast<uint32_t>(size))) return 0;
    int32_t lines = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // The second argument alternates 0, 1, 0, 1 with the line count, so one pass mixes both
        // values.
        while (ReadScriptLine(&reader, (lines & 1))) {
            ++lines;
            // A reader that stopped advancing would loop forever; for 3 bytes of input the sixth
            // line aborts.
            if (lines > static_cast<int32_t>(size) + 2) std::abort();  // every line consumes text
            if (reader.lineLength < 0 || reader.lineLength > kScriptMaxLineChars) std::abort();
            SplitScriptLine(&reader);
            if (reader.tokenCount < 0 || reader.tokenCount > kScriptMaxTokens) std::abort();
            for (int32_t i = 0; i < reader.tokenCount; ++i) {
                if (std::strlen(reader.tokens[i]) > static_cast<size_t>(kScriptMaxTokenChars)) std::abort();
                // These results are never read: a token need not suit every parser, and only the
                // calls matter.
                uint32_t u;
                int32_t n;
                float f;
                ParseUnsigned(reader.tokens[i], &u);
                ParseNonNegativeInt(reader.tokens[i], &n);
                ParseInt(reader.tokens[i], &n);
                ParseFloat(reader.tokens[i], &f);
            }
        }
        // Zeroing the count with the rewind gives the second pass the same line limit and the same
        // alternation from 0.
        RewindScriptReader(&reader);
        lines = 0;
    }
    CloseScriptReader(&reader);
    return 0;
}
