/*
 * Phrases what the reader decided about a file: the container it was read as, why, and how far a
 * raw 2D dump departs from its full length. The two switch functions hand back string literals,
 * and formatFormatNote puts one of them in brackets; the other two work from byte counts. No state
 * is kept, so the calls need no order. A returned length of `size` or more means the text was cut.
 */
#include "words/read_as.h"

#include <cstdio>

#include "image/raw_2d.h"

namespace {

// snprintf's length, or 0 for a failed format (never with these patterns).
std::size_t length(int written) { return written < 0 ? 0 : static_cast<std::size_t>(written); }

}  // namespace

const char* formatReasonCode(D88Image::FormatReason reason) {
    switch (reason) {
        case D88Image::FormatReason::name:
            return "name";
        case D88Image::FormatReason::given:
            return "given";
        case D88Image::FormatReason::d88Bytes:
            return "d88_bytes";
        case D88Image::FormatReason::longerThanDump:
            return "longer_than_dump";
        case D88Image::FormatReason::dumpBytes:
            return "dump_bytes";
    }
    return "name";
}

const char* formatReasonText(D88Image::FormatReason reason) {
    switch (reason) {
        case D88Image::FormatReason::name:
            return "";
        case D88Image::FormatReason::given:
            return "as --format says";
        case D88Image::FormatReason::d88Bytes:
            return "by its bytes, though its name ends in .2d";
        case D88Image::FormatReason::longerThanDump:
            return "by its size, longer than a raw 2D dump, though its name ends in .2d";
        case D88Image::FormatReason::dumpBytes:
            return "by its bytes, not by its name";
    }
    return "";
}

std::size_t formatDumpExtent(const D88Image::DumpExtent& extent, char* text, std::size_t size) {
    // A file that runs past a whole dump is answered first, since it has no missing tracks to
    // name.
    if (extent.unreadBytes > 0) {
        return length(std::snprintf(text, size, "%lld bytes past a whole dump's %lld, not read",
                                    static_cast<long long>(extent.unreadBytes),
                                    static_cast<long long>(raw2d::kFileBytes)));
    }
    const int first = extent.firstMissingTrack;
    // With nothing missing, or a first track outside the geometry, there is no range to name, so
    // the text is empty. The size test keeps a zero-sized buffer untouched.
    if (extent.missingBytes <= 0 || first < 0 || first >= raw2d::kTracks) {
        if (size > 0) {
            text[0] = '\0';
        }
        return 0;
    }
    const int last = raw2d::kTracks - 1;
    // The first sector the end cuts into or leaves out, where the dump
    // still holds part of that track: its earlier sectors are whole.
    const long long inTrack = static_cast<long long>(extent.bytes % raw2d::kTrackBytes);
    // For a dump of 300000 bytes, 300000 % 4096 = 992 and 992 / 256 = 3 whole sectors, so R4 is
    // the first one affected. R counts from 1, hence the + 1.
    const int fromSector = static_cast<int>(inTrack / raw2d::kSectorBytes) + 1;
    char tracks[64];
    // The cylinder is the track number halved and the side its lowest bit: 73 gives C36 H1.
    if (first == last) {
        std::snprintf(tracks, sizeof tracks, "track %d (C%d H%d) missing", first, first >> 1,
                      first & 1);
    } else {
        std::snprintf(tracks, sizeof tracks, "tracks %d-%d (C%d H%d - C%d H%d) missing", first,
                      last, first >> 1, first & 1, last >> 1, last & 1);
    }
    // Stays empty when the dump ends exactly on a track boundary, since the first missing track
    // then holds nothing.
    char part[32] = "";
    if (inTrack > 0) {
        if (first == last) {
            std::snprintf(part, sizeof part, " from R%d on", fromSector);
        } else {
            std::snprintf(part, sizeof part, ", track %d from R%d on", first, fromSector);
        }
    }
    return length(std::snprintf(text, size, "%lld bytes short: %s%s",
                                static_cast<long long>(extent.missingBytes), tracks, part));
}

std::size_t formatFormatNote(D88Image::Container container, D88Image::FormatReason reason,
                             char* text, std::size_t size) {
    // This has to come before the format: for `name` the reason text is empty and would leave
    // empty brackets.
    if (reason == D88Image::FormatReason::name) {
        if (size > 0) {
            text[0] = '\0';
        }
        return 0;
    }
    return length(
        std::snprintf(text, size, "read as %s (%s)",
                      container == D88Image::Container::raw2d ? "a raw 2D dump" : "a D88 file",
                      formatReasonText(reason)));
}

std::size_t formatDumpShortfall(std::int64_t missingBytes, char* text, std::size_t size) {
    return length(std::snprintf(text, size, "a raw 2D dump %lld %s short",
                                static_cast<long long>(missingBytes),
                                missingBytes == 1 ? "byte" : "bytes"));
}
