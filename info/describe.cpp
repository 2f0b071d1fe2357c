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

std::string markedText(const std::vector<MarkedSector>& marked) {
    constexpr std::size_t kShown = 3;
    std::string text = format("%lld sector%s marked: ", static_cast<long long>(marked.size()),
                              marked.size() == 1 ? "" : "s");
    for (std::size_t i = 0; i < marked.size() && i < kShown; ++i) {
        char one[kSectorAddressTextBytes + 64];
        formatMarkedSector(marked[i].at, marked[i].status, marked[i].deleted, one, sizeof one);
        text += (i == 0 ? "" : ", ") + std::string(one);
    }
    if (marked.size() > kShown) {
        text += format(" and %lld more", static_cast<long long>(marked.size() - kShown));
    }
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
    if (decodeShiftJis(bytes, text) && isShownWhole(text)) {
        return readablePath(text);
    }
    // Not text, or text that would hide what follows it: every byte but the
    // printable ASCII ones as \xHH, the backslash among them.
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

namespace {

// A shown text's next piece: the character at `at` as it stands (its length
// in `raw`), or every byte of it as \xHH (raw 0) when it is no well-formed
// UTF-8 or a hidden control; `length` is how many bytes it takes.
bool shownRaw(const std::string& bytes, std::size_t at, std::size_t& length) {
    std::uint32_t point = 0;
    length = utf8Sequence(bytes.data(), bytes.size(), at, point);
    if (length == 0) {
        length = 1;
        return false;
    }
    return !isHiddenControl(point);
}

}  // namespace

std::string readablePath(const std::string& bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 0;
        if (!shownRaw(bytes, at, length)) {
            for (std::size_t i = 0; i < length; ++i) {
                text += format("\\x%02X", static_cast<unsigned char>(bytes[at + i]));
            }
            at += length;
            continue;
        }
        text.append(bytes, at, length);
        at += length;
        // A backslash that the next piece could be read into (an x, another
        // backslash, or an escape) is doubled, so that \xHH always stands for
        // one byte; any other stays single, as in a Windows path.
        if (bytes[at - 1] == '\\' && at < bytes.size()) {
            std::size_t next = 0;
            if (bytes[at] == 'x' || bytes[at] == '\\' || !shownRaw(bytes, at, next)) {
                text += '\\';
            }
        }
    }
    return text;
}

bool isShownWhole(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        if (!shownRaw(text, at, length)) {
            return false;
        }
        at += length;
    }
    return true;
}
