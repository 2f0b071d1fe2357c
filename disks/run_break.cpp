/*
 * Sorts the reader's account of why a run stopped into the reasons shown to users, and puts them
 * into words. runBreakOf does the sorting; formatRunBreak joins the texts of formatBreakReason and
 * formatSectorAddress into one. The formatters write into the caller's buffer, cut to its size,
 * and return the full length as snprintf counts it, so a result of `size` or more means the text
 * was cut.
 */
#include "disks/run_break.h"

#include <cstdio>

// The place and the byte counts are copied for every reason. dataSize is set only along with
// sectorShort, so it has a meaning only there.
RunBreak runBreakOf(const RunStop& stop) {
    RunBreak b;
    b.at = stop.at;
    b.wanted = stop.wanted;
    b.got = stop.got;
    switch (stop.reason) {
        case RunStopReason::none:
            b.reason = BreakReason::none;
            break;
        case RunStopReason::sizeCode:
            b.reason = BreakReason::sizeCode;
            break;
        case RunStopReason::trackAbsent:
            b.reason = BreakReason::trackAbsent;
            break;
        case RunStopReason::trackOutside:
            b.reason = BreakReason::trackOutside;
            break;
        case RunStopReason::walkEnded:
            b.reason = BreakReason::sectorMissing;
            break;
        case RunStopReason::zeroCount:
            // At the track's first record: a track of no sectors.
            b.reason = stop.record == 0 ? BreakReason::trackEmpty : BreakReason::sectorMissing;
            break;
        case RunStopReason::dataShort:
            b.reason = BreakReason::sectorShort;
            b.dataSize = stop.dataSize;
            break;
        case RunStopReason::fileEnded:
            // Set for the whole case first, then taken back for trackPastFile, whose own wording
            // already names the file's end.
            b.cutByFileEnd = true;
            // Tested before the record number: once the sector was found, it is its data that ran
            // out, whichever record it was. Not found at record 3, say, gives sectorMissing with
            // the file-end note.
            if (stop.sectorFound) {
                b.reason = BreakReason::sectorShort;
                b.dataSize = stop.dataSize;
            } else if (stop.record <= 0) {
                b.reason = BreakReason::trackPastFile;  // no header where the track starts
                b.cutByFileEnd = false;
            } else {
                b.reason = BreakReason::sectorMissing;
            }
            break;
    }
    return b;
}

// The codes are string literals, so the caller frees nothing and may keep the pointer. They are
// not always the enumerator's name: trackOutside gives track_outside_image.
const char* breakReasonCode(BreakReason reason) {
    switch (reason) {
        case BreakReason::none:
            return "none";
        case BreakReason::sizeCode:
            return "size_code";
        case BreakReason::trackAbsent:
            return "track_absent";
        case BreakReason::trackOutside:
            return "track_outside_image";
        case BreakReason::trackPastFile:
            return "track_past_file";
        case BreakReason::trackEmpty:
            return "track_empty";
        case BreakReason::sectorMissing:
            return "sector_missing";
        case BreakReason::sectorShort:
            return "sector_short";
    }
    return "none";
}

namespace {

// snprintf's count as the full length; a failed format (never with these
// patterns) as an empty text.
std::size_t lengthOf(int written, char* text, std::size_t size) {
    // Checked before the cast below, which would turn a negative count into a huge length. A
    // buffer of size 0 has no room even for the terminator, so it is left alone.
    if (written < 0) {
        if (size > 0) {
            text[0] = '\0';
        }
        return 0;
    }
    return static_cast<std::size_t>(written);
}

}  // namespace

std::size_t formatSectorAddress(const SectorAddress& at, char* text, std::size_t size) {
    return lengthOf(
        std::snprintf(text, size, "track %d (C%d H%d R%d)", static_cast<int>(at.track),
                      static_cast<int>(at.c), static_cast<int>(at.h), static_cast<int>(at.r)),
        text, size);
}

std::size_t formatBreakReason(const RunBreak& stop, char* text, std::size_t size) {
    switch (stop.reason) {
        // Leaves the switch for the "complete" at the end.
        case BreakReason::none:
            break;
        case BreakReason::sizeCode:
            return lengthOf(std::snprintf(text, size, "size code outside 0..23"), text, size);
        case BreakReason::trackAbsent:
            return lengthOf(std::snprintf(text, size, "track absent"), text, size);
        case BreakReason::trackOutside:
            return lengthOf(std::snprintf(text, size, "track offset past the image's end"), text,
                            size);
        case BreakReason::trackPastFile:
            return lengthOf(std::snprintf(text, size, "track past the end of the file"), text,
                            size);
        case BreakReason::trackEmpty:
            return lengthOf(std::snprintf(text, size, "track holds no sectors"), text, size);
        case BreakReason::sectorMissing:
            return lengthOf(
                std::snprintf(text, size, "sector missing%s",
                              stop.cutByFileEnd ? " (the file ends inside the track)" : ""),
                text, size);
        case BreakReason::sectorShort:
            // With 100 of 256 bytes got this reads "sector short (100 of 256 bytes)"; a file end
            // adds its note inside the parentheses.
            return lengthOf(std::snprintf(text, size, "sector short (%d of %d bytes%s)",
                                          static_cast<int>(stop.got), static_cast<int>(stop.wanted),
                                          stop.cutByFileEnd ? ", the file ends inside it" : ""),
                            text, size);
    }
    return lengthOf(std::snprintf(text, size, "complete"), text, size);
}

std::size_t formatRunBreak(const RunBreak& stop, char* text, std::size_t size) {
    // A run that did not break has no place to name, so the text stays "complete" without an "at".
    if (stop.reason == BreakReason::none) {
        return formatBreakReason(stop, text, size);
    }
    char why[kRunBreakTextBytes];
    formatBreakReason(stop, why, sizeof why);
    char place[kSectorAddressTextBytes];
    formatSectorAddress(stop.at, place, sizeof place);
    // Track absent at track index 5, sector 3 gives "track absent at track 5 (C2 H1 R3)" and
    // returns 34, also when `size` is 10 and only the first 9 characters fit.
    return lengthOf(std::snprintf(text, size, "%s at %s", why, place), text, size);
}
