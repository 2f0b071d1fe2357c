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
    const int length = std::vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
        std::vsnprintf(&text[0], text.size() + 1, pattern, again);
    }
    va_end(again);
    return text;
}

std::string sectorText(const SectorHeader& s) {
    return format("C%d H%d R%d N%d", s.c, s.h, s.r, s.n);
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

const char* mediaName(int media) {
    switch (media) {
        case 0x00:
            return "2D";
        case 0x10:
            return "2DD";
        case 0x20:
            return "2HD";
        case 0x30:
            return "1D";
        case 0x40:
            return "1DD";
        default:
            return "unknown";
    }
}

const char* kindName(DiskKind kind) {
    switch (kind) {
        case DiskKind::systemDisk:
            return "disk A (system disk)";
        case DiskKind::diskB:
            return "disk B";
        case DiskKind::diskC:
            return "disk C";
        case DiskKind::userDisk:
            return "user disk";
        case DiskKind::unrecognised:
            return "unrecognised";
    }
    return "unrecognised";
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

namespace {

// The length of the well-formed UTF-8 sequence at bytes[at], 0 when none
// starts there, and its code point.
std::size_t utf8Sequence(const std::string& bytes, std::size_t at, std::uint32_t& point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0u) != 0x80u) {
            return 0;
        }
        point = point << 6 | (next & 0x3Fu);
    }
    if (point < min || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

bool isUtf8(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint32_t point = 0;
        const std::size_t length = utf8Sequence(bytes, at, point);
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
        const std::size_t length = utf8Sequence(bytes, at, point);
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
