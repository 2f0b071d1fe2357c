// Shift-JIS names as UTF-8 in the page, where the C library knows no code
// page 932: through the browser's own decoder (TextDecoder "shift_jis",
// which decodes code page 932), so that the page shows a disk's name as
// d88info does natively. The rules are those of words/shift_jis_text.cpp:
// a control byte, or bytes that do not decode, give false.
#include <emscripten.h>

#include "words/shift_jis_text.h"

namespace {

// Decodes `size` bytes into at most `room` bytes of UTF-8 at `out` (with a
// terminating zero); the length, or -1 where they do not decode.
// (JavaScript, which clang-format would break.)
// clang-format off
EM_JS(int, pageDecodeShiftJis, (const char* bytes, int size, char* out, int room), {
    let text;
    try {
        text = new TextDecoder('shift_jis', { fatal: true }).decode(HEAPU8.subarray(bytes, bytes + size));
    } catch (error) {
        return -1;
    }
    if (lengthBytesUTF8(text) + 1 > room) return -1;
    return stringToUTF8(text, out, room);
});
// clang-format on

}  // namespace

bool decodeShiftJis(const std::string& bytes, std::string& text) {
    // A single-byte control character is never part of a double-byte one.
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    // A byte gives at most one character of at most three UTF-8 bytes.
    std::string decoded(bytes.size() * 3 + 1, '\0');
    const int length = pageDecodeShiftJis(bytes.data(), static_cast<int>(bytes.size()), &decoded[0],
                                          static_cast<int>(decoded.size()));
    if (length < 0) {
        return false;
    }
    decoded.resize(static_cast<std::size_t>(length));
    text = decoded;
    return true;
}
