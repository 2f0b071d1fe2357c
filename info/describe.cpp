/*
 * Turns the values of a report into the strings a person reads. The sector, address and oddity
 * functions lend a stack buffer to a formatter and return what it wrote as a string that owns its
 * text, while others pass on a helper's string or build theirs piece by piece, with format() as
 * the printf for odd parts. Nothing is kept between calls.
 */
#include "info/describe.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "words/answers.h"
#include "words/read_as.h"
#include "words/shift_jis_text.h"

std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    // The first vsnprintf uses up its argument list, so the second pass for a long text needs a
    // copy taken before it.
    va_copy(again, arguments);
    // Most texts are a line: formatted once on the stack, again only when
    // longer.
    char line[256];
    const int length = std::vsnprintf(line, sizeof line, pattern, arguments);
    va_end(arguments);
    std::string text;
    // The length leaves out the terminator: 255 characters still fit the 256 bytes, 256 take the
    // second pass. An empty text or a formatting error (a negative length) returns "".
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        text.assign(line, static_cast<std::size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        // The size passed counts the terminator, which lands on the string's own closing null;
        // without the + 1 the last character would be lost.
        std::vsnprintf(&text[0], text.size() + 1, pattern, again);
    }
    va_end(again);
    return text;
}

const char* setDiskName(DiskKind kind) {
    return kind == DiskKind::systemDisk ? "disk A" : kindName(kind);
}

std::vector<int> shownImages(std::vector<int> indexes) {
    for (int& index : indexes) {
        index = shownImage(index);
    }
    return indexes;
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

std::string breakText(const RunBreak& stop) { return runBreakText(stop); }

std::string oddityText(const Oddity& odd) {
    char text[kOddityTextBytes];
    formatOddity(odd, text, sizeof text);
    return text;
}

std::string oddityText(const ShownOddity& line) {
    char text[kOddityTextBytes];
    formatTrackRun(line.odd, line.lastTrack, text, sizeof text);
    return text;
}

std::string containerText(const FileHead& file) {
    const bool raw2d = file.container == D88Image::Container::raw2d;
    if (!raw2d && !file.containerNotNamed()) {
        return "";
    }
    std::string text = containerName(raw2d);
    if (raw2d) {
        text += format(" of %lld bytes, read as the D88 image of its sectors",
                       static_cast<long long>(file.dump.bytes));
    }
    if (file.containerNotNamed()) {
        text += std::string(" (") + formatReasonText(file.formatReason) + ")";
    }
    return text;
}

std::string dumpText(const FileHead& file) {
    return wordsText(
        [&file](char* text, std::size_t size) { return formatDumpExtent(file.dump, text, size); });
}

std::string markedText(const std::vector<MarkedSector>& marked) {
    return markedSectorsText(marked);
}

std::string entryText(const EntryReport& e) {
    return fileAnswerText(e.verdict, e.entry->size, e.delivered, e.zeroBytes, e.stop, e.marked);
}

std::string sectorFlagNames(unsigned flags) {
    std::string text;
    for (unsigned bit = 0; bit < kSectorFlagCount; ++bit) {
        // Bits from kSectorFlagCount up are passed over. Flags 0x5 give the codes of bits 0 and 2
        // with one comma between them, and 0 gives "".
        if ((flags & (1u << bit)) != 0) {
            text += text.empty() ? "" : ",";
            text += sectorFlagCode(1u << bit);
        }
    }
    return text;
}

std::string readableText(const std::string& bytes) {
    std::string decoded;
    const bool isText = decodeShiftJis(bytes, decoded);
    return wordsText([&](char* text, std::size_t size) {
        return formatHeaderText(bytes.data(), bytes.size(), isText ? decoded.data() : nullptr,
                                decoded.size(), text, size);
    });
}

std::string hexBytes(const std::string& bytes) {
    std::string text;
    for (const char ch : bytes) {
        // Without the cast a char that is signed and negative would widen to an int, and the byte
        // 0x82 would print as FFFFFF82.
        text += format("%02X", static_cast<unsigned char>(ch));
    }
    return text;
}

bool isUtf8(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint32_t point = 0;
        const std::size_t length = utf8Sequence(bytes.data(), bytes.size(), at, point);
        // The step is the sequence's own length, so a length of 0 has to leave here or the loop
        // would never end. An empty string counts as UTF-8.
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string readablePath(const std::string& bytes) { return readablePathText(bytes); }
