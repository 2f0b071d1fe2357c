/*
 * Answers sector reads from D88 bytes held in memory by re-walking a track's records from its
 * first one for each lookup, keeping no result between calls. The constructor indexes the image
 * headers, and selectImage then loads one image's track table, which later lookups depend on.
 * Single reads and runs share the same walk and copy steps, with a run repeating them sector by
 * sector. The ID listing has its own loop under the same end rules.
 */
#include "tests/support/plain_walk.h"

#include <algorithm>
#include <cstring>

namespace {

// The track table ends the header: 0x20 + 164 entries * 4 bytes = 688.
constexpr std::int64_t kImageHeader = 688;
constexpr std::int64_t kRecordHeader = 16;

// With last = 16, track 0 C0 H0 R16 leads to track 1 C0 H1, and track 1 C0 H1 R16 to track 2 C1
// H0, both at R = first. N is carried over unchanged.
SectorAddress following(const SectorAddress& address, int first, int last) {
    SectorAddress next = address;
    if (address.r == last) {
        next.track += 1;
        if (address.h == 0) {
            next.h = 1;
        } else {
            next.h = 0;
            next.c += 1;
        }
        next.r = first;
    } else {
        next.r += 1;
    }
    return next;
}

}  // namespace

PlainWalk::PlainWalk(const Bytes& file) : file_(file) {
    std::int64_t offset = 0;
    // A disk size of 0 leaves the offset where it is, so the same header is indexed until all 64
    // slots are used. A negative size steps backwards, and the loop ends once the offset drops
    // below 0.
    while (imageCount_ < 64 && offset >= 0 && offset <= 0x7FFFFFFF &&
           offset + kImageHeader <= static_cast<std::int64_t>(file_.size())) {
        images_[imageCount_++] = offset;
        offset += le32(offset + 0x1C);
    }
}

std::uint32_t PlainWalk::le16(std::int64_t at) const {
    const std::size_t i = static_cast<std::size_t>(at);
    return static_cast<std::uint32_t>(file_[i]) | static_cast<std::uint32_t>(file_[i + 1]) << 8;
}

// The result is signed: a field of 0xFFFFFFFF reads as -1, which the range checks on offsets rely
// on.
std::int32_t PlainWalk::le32(std::int64_t at) const {
    return static_cast<std::int32_t>(le16(at) | le16(at + 2) << 16);
}

bool PlainWalk::selectImage(int index) {
    base_ = -1;
    diskSize_ = 0;
    // Zeroed entries make every track absent, so lookups after a failed selection find nothing.
    std::fill(std::begin(tracks_), std::end(tracks_), 0);
    if (index < 0 || index >= imageCount_) {
        return false;
    }
    base_ = images_[index];
    diskSize_ = le32(base_ + 0x1C);
    for (int t = 0; t < 164; ++t) {
        tracks_[t] = le32(base_ + 0x20 + 4 * t);
    }
    return true;
}

std::int64_t PlainWalk::trackStart(int trackIndex, bool* outside) const {
    *outside = false;
    if (trackIndex < 0 || trackIndex >= 164 || tracks_[trackIndex] == 0) {
        return -1;
    }
    // An entry equal to the disk size still passes. The start may lie beyond the file's end, which
    // the walks check for themselves.
    if (tracks_[trackIndex] < 1 || tracks_[trackIndex] > diskSize_) {
        *outside = true;
        return -1;
    }
    return base_ + tracks_[trackIndex];
}

PlainWalk::Walked PlainWalk::find(const SectorAddress& address) const {
    Walked walked;
    bool outside = false;
    std::int64_t at = trackStart(address.track, &outside);
    if (at < 0) {
        return walked;
    }
    const std::int64_t size = static_cast<std::int64_t>(file_.size());
    // Each step moves at least 16 bytes on, so the file's end bounds the walk even when no count
    // does.
    for (std::int64_t i = 0;; ++i) {
        walked.position = i;
        walked.offset = at;
        if (at + kRecordHeader > size) {
            walked.count = 0;
            walked.dataSize = 0;
            walked.end = End::fileEnded;
            return walked;
        }
        const std::size_t h = static_cast<std::size_t>(at);
        walked.count = static_cast<std::int32_t>(le16(at + 4));
        walked.dataSize = static_cast<std::int32_t>(le16(at + 14));
        if (walked.count == 0) {
            walked.end = End::zeroCount;
            return walked;
        }
        // Tested before the count, so that the last record a count allows can still match.
        if (file_[h] == address.c && file_[h + 1] == address.h && file_[h + 2] == address.r &&
            file_[h + 3] == address.n) {
            walked.end = End::matched;
            return walked;
        }
        // Each record is judged by its own count: a count of 3 ends the walk at position 2, but at
        // position 5 it no longer can.
        if (i == walked.count - 1) {
            walked.end = End::byCount;
            return walked;
        }
        at += kRecordHeader + walked.dataSize;
    }
}

std::int32_t PlainWalk::copyData(const Walked& walked, std::uint8_t* dest,
                                 std::int32_t maxBytes) const {
    if (walked.end != End::matched) {
        return 0;
    }
    const std::int64_t data = walked.offset + kRecordHeader;
    const std::int64_t there =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(file_.size()) - data);
    // With 256 bytes wanted, a data size of 256 and 100 bytes left in the file, 100 are copied.
    const std::int64_t copied = std::min<std::int64_t>({maxBytes, walked.dataSize, there});
    if (copied <= 0) {
        return 0;
    }
    std::memcpy(dest, file_.data() + data, static_cast<std::size_t>(copied));
    return static_cast<std::int32_t>(copied);
}

std::int32_t PlainWalk::readSector(const SectorAddress& address, std::uint8_t* dest,
                                   std::int32_t maxBytes) const {
    return copyData(find(address), dest, maxBytes);
}

std::int32_t PlainWalk::readRun(const SectorAddress& address, std::uint8_t* dest,
                                std::int32_t totalBytes, RunStop& stop) const {
    stop = RunStop{};
    stop.at = address;
    if (totalBytes <= 0) {
        return 0;
    }
    // 128 << 23 is 2^30; one step more would overflow the 32-bit unit.
    if (address.n < 0 || address.n > 23) {
        stop.reason = RunStopReason::sizeCode;
        return 0;
    }
    const std::int32_t unit = 128 << address.n;
    SectorAddress current = address;
    std::int32_t delivered = 0;
    while (delivered < totalBytes) {
        // 600 bytes at N = 1 are read as 256, 256 and 88.
        const std::int32_t chunk = std::min(unit, totalBytes - delivered);
        const Walked walked = find(current);
        const std::int32_t got = copyData(walked, dest + delivered, chunk);
        // A partial chunk is already in dest but is not counted in the return value; stop.got
        // reports it.
        if (got < chunk) {
            stop = RunStop{};
            stop.at = current;
            stop.wanted = chunk;
            stop.got = got;
            switch (walked.end) {
                case End::noTrack: {
                    bool outside = false;
                    // The walk does not keep why the track failed, so the check is repeated. There
                    // is no record to describe, hence the early return.
                    trackStart(current.track, &outside);
                    stop.reason =
                        outside ? RunStopReason::trackOutside : RunStopReason::trackAbsent;
                    return delivered;
                }
                case End::matched:
                    stop.sectorFound = true;
                    // For a chunk of 256, a data size of 256 with 100 bytes copied means the file
                    // ended; a data size of 128 copied whole means the sector was short.
                    stop.reason = got < std::min(walked.dataSize, chunk) ? RunStopReason::fileEnded
                                                                         : RunStopReason::dataShort;
                    break;
                case End::byCount:
                    stop.reason = RunStopReason::walkEnded;
                    break;
                case End::zeroCount:
                    stop.reason = RunStopReason::zeroCount;
                    break;
                case End::fileEnded:
                    stop.reason = RunStopReason::fileEnded;
                    break;
            }
            stop.record = walked.position;
            stop.recordOffset = walked.offset;
            stop.sectorCount = walked.count;
            stop.dataSize = walked.dataSize;
            return delivered;
        }
        delivered += chunk;
        current = following(current, first_, last_);
    }
    // After a full run this is the sector following the last one read, even if that one was read
    // only in part.
    stop.at = current;
    return delivered;
}

std::int32_t PlainWalk::listSectorIds(int trackIndex, std::uint8_t* dest,
                                      std::int32_t destBytes) const {
    bool outside = false;
    std::int64_t at = trackStart(trackIndex, &outside);
    if (at < 0) {
        return 0;
    }
    std::int32_t listed = 0;
    // Only whole 4-byte IDs are written: 10 bytes of room take two.
    for (std::int64_t i = 0; 4 * (i + 1) <= destBytes; ++i) {
        if (at + kRecordHeader > static_cast<std::int64_t>(file_.size())) {
            break;
        }
        const std::uint32_t count = le16(at + 4);
        if (count == 0) {
            break;
        }
        std::memcpy(dest + 4 * i, file_.data() + at, 4);
        ++listed;
        at += kRecordHeader + le16(at + 14);
        // Checked after the copy, so the record that ends the walk is listed too.
        if (i == static_cast<std::int64_t>(count) - 1) {
            break;
        }
    }
    return 4 * listed;
}
