/*
 * Converts a UTF-8 string to CP932 in a single iconv call, and throws when the converter or a
 * character's CP932 form is missing.
 */
#include "tests/support/shift_jis.h"

#include <iconv.h>
#include <stdexcept>
#include <vector>

std::string shiftJis(const std::string& utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv knows no CP932");
    }
    std::string input = utf8;
    // A CP932 character takes at most two bytes, so the one call has room enough.
    std::vector<char> output(input.size() * 2 + 16);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    // Closed before the check, so that the throw below leaks no converter.
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        throw std::runtime_error("text has no Shift-JIS form");
    }
    return std::string(output.data(), output.size() - outLeft);
}
