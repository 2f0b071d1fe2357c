#include "words/shift_jis_text.h"

#include <cstdint>

#include "console/cp932.h"

#if defined(_WIN32)
#include "platform/windows_api.h"
#elif defined(D88_HAVE_ICONV)
#include <iconv.h>
#endif

#if !defined(_WIN32)
namespace {

// The built-in table: it knows ASCII and the kana; any character it does
// not know makes the name undecodable.
bool decodeByTable(const std::string& bytes, std::string& text) {
    std::string utf8;
    for (std::size_t used = 0; used < bytes.size();) {
        int taken = 1;
        const std::uint32_t codePoint = decodeCp932(bytes.c_str() + used, &taken);
        if (codePoint == kReplacementCharacter) {
            return false;
        }
        char encoded[3];
        utf8.append(encoded, static_cast<std::size_t>(encodeUtf8(codePoint, encoded)));
        used += static_cast<std::size_t>(taken);
    }
    text = utf8;
    return true;
}

}  // namespace
#endif

bool decodeShiftJis(const std::string& bytes, std::string& text) {
    // A single-byte control character is never part of a double-byte one.
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    if (bytes.empty()) {
        text.clear();
        return true;
    }
#if defined(_WIN32)
    const int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
    if (wide <= 0) {
        return false;
    }
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                        &utf16[0], wide);
    const int narrow =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) {
        return false;
    }
    std::string utf8(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], narrow, nullptr, nullptr);
    text = utf8;
    return true;
#elif defined(D88_HAVE_ICONV)
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // No converter after all (its module not there, or no memory to
        // load it): the same text as where iconv is never there.
        return decodeByTable(bytes, text);
    }
    std::string input = bytes;
    std::string output(bytes.size() * 4 + 4, '\0');
    char* in = &input[0];
    std::size_t inLeft = input.size();
    char* out = &output[0];
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        return false;
    }
    text = output.substr(0, output.size() - outLeft);
    return true;
#else
    return decodeByTable(bytes, text);
#endif
}
