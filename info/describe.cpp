#include "describe.h"

#include <cstdarg>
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
    return format("track %d (C%d H%d R%d)", a.track, a.c, a.h, a.r);
}

std::string breakText(const RunBreak& stop) {
    std::string text;
    switch (stop.reason) {
        case BreakReason::none:
            return "complete";
        case BreakReason::trackAbsent:
            text = "track absent";
            break;
        case BreakReason::trackOutside:
            text = "track offset past the image's end";
            break;
        case BreakReason::trackPastFile:
            text = "track past the end of the file";
            break;
        case BreakReason::trackEmpty:
            text = "track holds no sectors";
            break;
        case BreakReason::sectorMissing:
            text = stop.cutByFileEnd ? "sector missing (the file ends inside the track)"
                                     : "sector missing";
            break;
        case BreakReason::sectorShort:
            text = format("sector short (%d of %d bytes%s)", stop.got, stop.wanted,
                          stop.cutByFileEnd ? ", the file ends inside it" : "");
            break;
    }
    return text + " at " + addressText(stop.at);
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
