#include "describe.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "shift_jis_text.h"

std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    va_copy(again, arguments);
    // Most texts are a line: formatted once on the stack, again only when
    // longer.
    char line[256];
    const int length = std::vsnprintf(line, sizeof line, pattern, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        text.assign(line, static_cast<std::size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(&text[0], text.size() + 1, pattern, again);
    }
    va_end(again);
    return text;
}

std::string sectorText(const SectorHeader& s) {
    char text[64];
    formatSectorId(s.c, s.h, s.r, s.n, text, sizeof text);
    return text;
}

std::string addressText(const SectorAddress& a) {
    char text[kSectorAddressTextBytes];
    formatSectorAddress(a, text, sizeof text);
    return text;
}

std::string breakText(const RunBreak& stop) {
    char text[kRunBreakTextBytes];
    formatRunBreak(stop, text, sizeof text);
    return text;
}

std::string oddityText(const Oddity& odd) {
    char text[kOddityTextBytes];
    formatOddity(odd, text, sizeof text);
    return text;
}

std::string sectorFlagNames(unsigned flags) {
    std::string text;
    for (unsigned bit = 0; bit < kSectorFlagCount; ++bit) {
        if ((flags & (1u << bit)) != 0) {
            text += text.empty() ? "" : ",";
            text += sectorFlagCode(1u << bit);
        }
    }
    return text;
}

std::string readableText(const std::string& bytes) {
    std::string text;
    if (decodeShiftJis(bytes, text)) {
        return text;
    }
    text.clear();
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += ch;
        } else {
            text += format("\\x%02X", byte);
        }
    }
    return text;
}

std::string hexBytes(const std::string& bytes) {
    std::string text;
    for (const char ch : bytes) {
        text += format("%02X", static_cast<unsigned char>(ch));
    }
    return text;
}

bool isUtf8(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint32_t point = 0;
        const std::size_t length = utf8Sequence(bytes.data(), bytes.size(), at, point);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string readablePath(const std::string& bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint32_t point = 0;
        const std::size_t length = utf8Sequence(bytes.data(), bytes.size(), at, point);
        const bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F);
        if (length == 0 || control) {
            const std::size_t escaped = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < escaped; ++i) {
                text += format("\\x%02X", static_cast<unsigned char>(bytes[at + i]));
            }
            at += escaped;
            continue;
        }
        text.append(bytes, at, length);
        at += length;
    }
    return text;
}
