/*
 * Works out from a dump's length alone which sectors and tracks it lacks, puts that into words,
 * and builds a D88 image of what is there. gapOf splits the length into track, sector and byte;
 * places and gapLines read the Gap it fills, where track -1 marks a part that does not apply.
 * composeHeldImage takes the length itself, not a Gap, so both must keep cutting the dump at the
 * same byte.
 */
#include "conv/short_dump.h"

#include <cstdio>
#include <cstring>

#include "image/d88_image.h"
#include "words/findings.h"
#include "words/words.h"

namespace shortdump {

namespace {

// "R5-R16", or "R16" for one sector.
void sectorRange(int first, int last, char* text, std::size_t size) {
    if (first == last) {
        std::snprintf(text, size, "R%d", first);
    } else {
        std::snprintf(text, size, "R%d-R%d", first, last);
    }
}

}  // namespace

int Gap::places() const {
    // For the gap of 300,000 bytes: 1 cut sector, 16 - 4 = 12 sectors after it and 80 - 74 = 6
    // whole tracks make 19.
    return (cutTrack >= 0 ? 1 : 0) + (restTrack >= 0 ? raw2d::kSectorsPerTrack - restFirst : 0) +
           (raw2d::kTracks - firstAbsentTrack);
}

Gap gapOf(std::int64_t bytes) {
    Gap gap;
    if (bytes >= raw2d::kFileBytes) {
        return gap;
    }
    if (bytes < 0) {
        bytes = 0;
    }
    // 300,000 bytes end 992 bytes into track 73: 3 whole sectors and 224 bytes of the fourth, so
    // cutSector is 3, restFirst 4 and firstAbsentTrack 74.
    const int track = static_cast<int>(bytes / raw2d::kTrackBytes);
    const std::int32_t within = static_cast<std::int32_t>(bytes % raw2d::kTrackBytes);
    if (within == 0) {
        gap.firstAbsentTrack = track;
        return gap;
    }
    gap.firstAbsentTrack = track + 1;
    int rest = within / raw2d::kSectorBytes;
    const std::int32_t part = within % raw2d::kSectorBytes;
    if (part > 0) {
        gap.cutTrack = track;
        gap.cutSector = rest;
        gap.cutBytes = part;
        ++rest;
    }
    // A cut inside R16 has made `rest` 16: no sector of this track lies wholly past the end, and
    // restTrack stays -1.
    if (rest < raw2d::kSectorsPerTrack) {
        gap.restTrack = track;
        gap.restFirst = rest;
    }
    return gap;
}

int gapLines(const Gap& gap, char (*lines)[kGapLineBytes]) {
    int count = 0;
    if (gap.cutTrack >= 0) {
        const SectorAddress at = raw2d::sectorAddress(gap.cutTrack, gap.cutSector);
        formatOddity(sectorOddity(OddityCode::sectorCut, at.track, -1, at.c, at.h, at.r, at.n, 0),
                     lines[count++], kGapLineBytes);
    }
    if (gap.restTrack >= 0) {
        char place[64];
        char sectors[24];
        formatTrackRunPlace(gap.restTrack, gap.restTrack, place, sizeof place);
        sectorRange(gap.restFirst + 1, raw2d::kSectorsPerTrack, sectors, sizeof sectors);
        std::snprintf(lines[count++], kGapLineBytes, "%s%s past the end of the file", place,
                      sectors);
    }
    if (gap.firstAbsentTrack < raw2d::kTracks) {
        char place[64];
        formatTrackRunPlace(gap.firstAbsentTrack, raw2d::kTracks - 1, place, sizeof place);
        std::snprintf(lines[count++], kGapLineBytes, "%spast the end of the file", place);
    }
    return count;
}

std::int32_t composeHeldImage(const std::uint8_t* dump, std::int64_t bytes, std::uint8_t* image) {
    const std::int64_t held = bytes < raw2d::kFileBytes ? bytes : raw2d::kFileBytes;
    return raw2d::composeDisk(
        [dump, held](int track, int sector) {
            const std::int64_t from =
                (static_cast<std::int64_t>(track) * raw2d::kSectorsPerTrack + sector) *
                raw2d::kSectorBytes;
            raw2d::SectorRecord record;
            // A sector that starts at or past `held` gets no data; of 300,000 bytes the last one
            // to get any starts at 299,776 and has 224.
            if (from < held) {
                // The sector the end cuts into keeps the bytes there are.
                record.data = dump + from;
                record.bytes = held - from >= raw2d::kSectorBytes
                                   ? raw2d::kSectorBytes
                                   : static_cast<std::int32_t>(held - from);
            }
            return record;
        },
        image);
}

}  // namespace shortdump
