#include "image/d88_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "image/d88_format.h"
#include "image/raw_2d.h"
#include "image/walk_end.h"
#include "image/walk_memo.h"

using namespace d88format;

static_assert(D88Image::kHeaderBytes == kHeaderBytes && D88Image::kTrackSlots == kTrackSlots &&
                  D88Image::kNameBytes == kNameBytes,
              "the reader's sizes are the format's");
static_assert(WalkMemo::kMaxStarts == (D88Image::kMaxImages + 1) * D88Image::kTrackSlots,
              "the memo takes every track start of every image and of the header asked about");

SectorAddress nextSectorAddress(const SectorAddress& address, const Geometry& geometry) {
    SectorAddress next = address;
    if (address.r == geometry.lastSector) {
        next.track = address.track + 1;
        if (address.h == 0) {
            next.h = 1;
        } else {
            next.h = 0;
            next.c = address.c + 1;
        }
        next.r = geometry.firstSector;
    } else {
        next.r = address.r + 1;
    }
    return next;
}

D88Image::D88Image() : memo_(*new (memoRoom_) WalkMemo) {
    static_assert(sizeof(WalkMemo) <= kMemoRoomBytes && alignof(WalkMemo) <= 8,
                  "the walk memo fits its room in the reader");
    std::memset(imageOffsets_, 0, sizeof imageOffsets_);
}

D88Image::~D88Image() { memo_.~WalkMemo(); }

void D88Image::reset() {
    input_.close();
    memo_.reset();
    imageCount_ = 0;
    current_ = ImageHeader{};
    namedRaw2d_ = false;
    formatReason_ = FormatReason::name;
}

bool D88Image::open(const char* path, OpenFailure* why, Format format) {
    reset();
    if (why != nullptr) {
        *why = OpenFailure{};
    }
    if (path == nullptr) {
        return true;
    }
    if (!input_.open(path, copyLimit_, why)) {
        return false;
    }
    finishOpen(raw2d::hasRawName(path), format);
    return true;
}

void D88Image::indexImages() {
    imageCount_ = 0;
    std::int64_t offset = 0;
    std::uint8_t header[kHeaderBytes];
    while (imageCount_ < kMaxImages) {
        // A running offset past 2^31 - 1 would be negative as the signed
        // 32-bit value the format keeps; no such image can be recorded.
        if (offset < 0 || offset > 0x7FFFFFFF) {
            break;
        }
        input_.seek(offset);
        if (input_.read(header, kHeaderBytes) < kHeaderBytes) {
            break;
        }
        imageOffsets_[imageCount_] = static_cast<std::int32_t>(offset);
        ++imageCount_;
        // The disk size is taken as it stands: 0 finds the same header again.
        offset += readLe32(header + kDiskSizeOffset);
    }
}

ImageHeader D88Image::imageHeader(int index) {
    ImageHeader image;
    if (!input_.isOpen() || index < 0 || index >= imageCount_) {
        return image;
    }
    std::uint8_t header[kHeaderBytes];
    input_.seek(imageOffsets_[index]);
    if (input_.read(header, kHeaderBytes) < kHeaderBytes) {
        return image;  // the file shrank after it was indexed
    }
    image.readable = true;
    image.index = index;
    image.baseOffset = imageOffsets_[index];
    image.diskSize = readLe32(header + kDiskSizeOffset);
    image.media = header[kMediaOffset];
    image.writeProtect = header[kWriteProtectOffset];
    for (int t = 0; t < kTrackSlots; ++t) {
        image.trackOffsets[t] = readLe32(header + kTrackTableOffset + 4 * t);
    }
    for (int i = 0; i < kNameBytes && header[kDiskNameOffset + i] != 0; ++i) {
        image.name[i] = static_cast<char>(header[kDiskNameOffset + i]);
    }
    return image;
}

bool D88Image::selectImage(int index) {
    if (!input_.isOpen()) {
        return false;
    }
    current_ = imageHeader(index);
    return current_.readable;
}

void D88Image::setGeometry(int first, int last) {
    geometry_.firstSector = first;
    geometry_.lastSector = last;
}

D88Image::TrackCheck D88Image::checkTrack(const ImageHeader& header, int trackIndex) const {
    // No image of a file starts outside 0..2^31 - 1 (its start is a signed
    // 32-bit offset): a header made to say so has no track.
    if (!input_.isOpen() || trackIndex < 0 || trackIndex >= kTrackSlots || header.baseOffset < 0 ||
        header.baseOffset > 0x7FFFFFFF) {
        return TrackCheck::absent;
    }
    const std::int32_t trackOffset = header.trackOffsets[trackIndex];
    if (trackOffset == 0) {
        return TrackCheck::absent;
    }
    // An offset equal to the disk size still passes.
    return trackOffset < 1 || trackOffset > header.diskSize ? TrackCheck::outside
                                                            : TrackCheck::present;
}

bool D88Image::seekToTrack(const ImageHeader& header, int trackIndex) {
    if (checkTrack(header, trackIndex) != TrackCheck::present) {
        return false;
    }
    input_.seek(header.baseOffset + header.trackOffsets[trackIndex]);
    return true;
}

template <typename Visitor>
WalkResult D88Image::walkTrack(Visitor& visitor, std::int64_t first) {
    std::uint8_t spare[kSectorHeaderBytes];
    WalkResult result;
    for (std::int64_t i = first;; ++i) {
        const std::int64_t recordOffset = input_.position();
        WalkEnd end;
        std::uint32_t sectorCount = 0;
        std::uint32_t dataSize = 0;
        if (!visitor.wantsMore(i)) {
            end = WalkEnd::visitorStopped;
        } else if (const std::uint8_t* header = input_.next(spare, kSectorHeaderBytes)) {
            sectorCount = readLe16(header + kSectorCountOffset);
            dataSize = readLe16(header + kDataSizeOffset);
            if (sectorCount == 0) {
                end = WalkEnd::zeroCount;  // tested before the ID: never a match
            } else if (visitor.visit(header, i, input_.position())) {
                end = WalkEnd::matched;
            } else {
                input_.skip(dataSize);
                // Every header carries its own sector count; the walk ends
                // after the header at position i whose count is i + 1,
                // whatever the others say.
                if (i != static_cast<std::int64_t>(sectorCount) - 1) {
                    continue;
                }
                end = WalkEnd::byCount;
            }
        } else {
            end = WalkEnd::fileEnded;
        }
        result.end = end;
        result.record = i;
        result.recordOffset = recordOffset;
        result.sectorCount = static_cast<std::int32_t>(sectorCount);
        result.dataSize = static_cast<std::int32_t>(dataSize);
        return result;
    }
}

namespace {

bool matches(const std::uint8_t* header, const SectorAddress& address) {
    return header[0] == address.c && header[1] == address.h && header[2] == address.r &&
           header[3] == address.n;
}

}  // namespace

// A run's walk through the track it stands on, as far as it knows it: the
// record it found last there, and the IDs of the records the walk passed
// before the first it found (noted as the lookup walked past them, up to
// kNoted). On a sound disk a run's sectors lie one after the other, so the
// walk that finds the next is the one that found the last, one record on.
struct D88Image::RunCursor {
    static constexpr int kNoted = 32;
    int track = -1;           // the track index it knows; -1: none
    bool known = false;       // `last` is the walk's record found last
    WalkResult last;          // matched
    std::int64_t passed = 0;  // the records before the track's first found
    int noted = 0;            // IDs noted by the last lookup's walk
    std::uint8_t ids[kNoted][4];
};

// The lookup's visitor: a record matches when C, H, R and N all equal the
// address's (a value outside 0..255 matches none). The walk that hands
// over to the memo stops before record `limit`; the full walk, a visitor
// of its own, never stops (one caller each, so each walk is inlined).
struct D88Image::MatchVisitor {
    const SectorAddress& address;
    std::int64_t limit;
    RunCursor* cursor;
    bool wantsMore(std::int64_t i) const { return i < limit; }
    bool visit(const std::uint8_t* header, std::int64_t i, std::int64_t) const {
        if (cursor != nullptr && i < RunCursor::kNoted) {
            std::memcpy(cursor->ids[i], header, 4);
            cursor->noted = static_cast<int>(i) + 1;
        }
        return matches(header, address);
    }
};

namespace {

struct FullMatch {
    const SectorAddress& address;
    bool wantsMore(std::int64_t) const { return true; }
    bool visit(const std::uint8_t* header, std::int64_t, std::int64_t) const {
        return matches(header, address);
    }
};

// The memo reads the file through the reader's block input.
std::int32_t readForMemo(void* context, std::int64_t offset, std::uint8_t* dest,
                         std::int32_t count) {
    BlockInput& input = *static_cast<BlockInput*>(context);
    input.seek(offset);
    return input.read(dest, count);
}

}  // namespace

void D88Image::setWalkMemo(WalkMemoTrigger trigger, std::int64_t capacity) {
    input_.releaseWhole();  // the memo's copy of the file goes with it
    memo_.configure(trigger, capacity);
}

WalkMemoState D88Image::walkMemo() const { return memo_.state(); }

void D88Image::buildMemo(const ImageHeader& asked) {
    if (!memo_.beginBuild()) {
        return;
    }
    // Every track start of every image (the course of a walk depends only
    // on where it starts), and those of the header asked about again, in
    // case the file changed since that header was read.
    const auto addStarts = [this](const ImageHeader& header) {
        for (int t = 0; t < kTrackSlots; ++t) {
            if (header.trackOffsets[t] >= 1 && header.trackOffsets[t] <= header.diskSize) {
                memo_.addStart(header.baseOffset + header.trackOffsets[t]);
            }
        }
    };
    for (int image = 0; image < imageCount_; ++image) {
        const ImageHeader header = imageHeader(image);
        if (header.readable) {
            addStarts(header);
        }
    }
    if (asked.baseOffset >= 0) {
        addStarts(asked);
    }
    RecordSource source;
    source.context = &input_;
    source.read = readForMemo;
    if (memo_.finishBuild(input_.size(), source) && memo_.snapshot() != nullptr) {
        // The copy the build read serves every read from now on.
        input_.holdWhole(memo_.snapshot(), memo_.snapshotBytes());
    }
}

WalkResult D88Image::longWalk(const ImageHeader& header, const SectorAddress& address) {
    const std::int64_t start = header.baseOffset + header.trackOffsets[address.track];
    WalkResult result;
    // The memo decides when it is worth building (see walk_memo.h); until
    // then, and where it cannot be had, the walk is made in full.
    if (!memo_.wantsWalk(input_.size(), input_.blockReads(), input_.bytesRead())) {
        input_.seek(start);
        FullMatch match{address};
        result = walkTrack(match);
        memo_.countWalk(result.record);
        return result;
    }
    if (!memo_.built()) {
        buildMemo(header);
    }
    if (memo_.lookup(start, address.c, address.h, address.r, address.n, result)) {
        if (result.end == WalkEnd::matched) {
            input_.seek(result.recordOffset + kSectorHeaderBytes);
        } else if (result.end == WalkEnd::visitorStopped) {
            // The memo holds the walk up to that record only: on from there.
            input_.seek(result.recordOffset);
            FullMatch match{address};
            result = walkTrack(match, result.record);
        }
        return result;
    }
    input_.seek(start);
    FullMatch match{address};
    return walkTrack(match);
}

WalkResult D88Image::lookUp(const ImageHeader& header, const SectorAddress& address,
                            RunCursor* cursor) {
    WalkResult result;
    if (!seekToTrack(header, address.track)) {
        result.end = WalkEnd::noTrack;
        return result;
    }
    // A walk past the memo's plain records (no real track holds as many)
    // hands over to the memo. Once the file has a memo it answers every
    // lookup: the walk's first records would only be read again for
    // nothing.
    if (memo_.built()) {
        return longWalk(header, address);
    }
    MatchVisitor match{address, memo_.plainRecords(), cursor};
    result = walkTrack(match);
    if (result.end == WalkEnd::visitorStopped) {
        result = longWalk(header, address);
    }
    return result;
}

std::int32_t D88Image::findSector(const ImageHeader& header, const SectorAddress& address,
                                  std::uint8_t* dest, std::int32_t maxBytes, WalkResult* walk,
                                  RunCursor* cursor) {
    const WalkResult result = lookUp(header, address, cursor);
    if (walk != nullptr) {
        *walk = result;
    }
    if (result.end != WalkEnd::matched) {
        return 0;
    }
    const std::int32_t wanted = maxBytes < result.dataSize ? maxBytes : result.dataSize;
    return wanted > 0 ? input_.read(dest, wanted) : 0;
}

std::int32_t D88Image::readSector(const ImageHeader& header, const SectorAddress& address,
                                  std::uint8_t* dest, std::int32_t maxBytes) {
    return findSector(header, address, dest, maxBytes, nullptr);
}

void D88Image::describeWalkEnd(const ImageHeader& header, int trackIndex, const WalkResult& walk,
                               RunStop& stop) const {
    switch (walk.end) {
        case WalkEnd::noTrack:
            stop.reason = checkTrack(header, trackIndex) == TrackCheck::outside
                              ? RunStopReason::trackOutside
                              : RunStopReason::trackAbsent;
            return;  // nothing was walked
        case WalkEnd::byCount:
            stop.reason = RunStopReason::walkEnded;
            break;
        case WalkEnd::zeroCount:
            stop.reason = RunStopReason::zeroCount;
            break;
        case WalkEnd::fileEnded:
            stop.reason = RunStopReason::fileEnded;
            break;
        case WalkEnd::matched:
        case WalkEnd::visitorStopped:
            break;  // the caller's to say
    }
    stop.record = walk.record;
    stop.recordOffset = walk.recordOffset;
    stop.sectorCount = walk.sectorCount;
    stop.dataSize = walk.dataSize;
}

void D88Image::describeStop(const ImageHeader& header, const SectorAddress& at, std::int32_t wanted,
                            std::int32_t got, const WalkResult& walk, RunStop& stop) const {
    stop = RunStop{};
    stop.at = at;
    stop.wanted = wanted;
    stop.got = got;
    if (walk.end == WalkEnd::matched) {
        stop.sectorFound = true;
        const std::int32_t present = walk.dataSize < wanted ? walk.dataSize : wanted;
        stop.reason = got < present ? RunStopReason::fileEnded : RunStopReason::dataShort;
    } else if (walk.end == WalkEnd::visitorStopped) {
        stop.reason = RunStopReason::fileEnded;  // not for a lookup, which wants every record
    }
    describeWalkEnd(header, at.track, walk, stop);
}

namespace {

// Where a run begins, for a copy and for its places alike: the stop at its
// first address. False, with no chunk to read, for no bytes asked for or a
// size code that no sector can have (the stop's reason).
bool runBegins(const SectorAddress& address, std::int32_t totalBytes, RunStop* stop) {
    if (stop != nullptr) {
        *stop = RunStop{};
        stop->at = address;
    }
    if (totalBytes <= 0) {
        return false;
    }
    if (address.n < 0 || address.n > kMaxSizeCode) {
        if (stop != nullptr) {
            stop->reason = RunStopReason::sizeCode;
        }
        return false;
    }
    return true;
}

}  // namespace

bool D88Image::followRun(const ImageHeader& header, const SectorAddress& address, RunCursor& cursor,
                         WalkResult& walk) {
    std::int64_t at = 0;
    std::int64_t position = 0;
    if (address.track == cursor.track) {
        // The walk to this sector passes the records before the last found
        // (none of which carried its ID, unless one passed before the first
        // found did: the IDs found since differ in R) and the last found, if
        // that one's count does not end the walk.
        const WalkResult& last = cursor.last;
        if (!cursor.known || last.record == static_cast<std::int64_t>(last.sectorCount) - 1) {
            return false;
        }
        for (std::int64_t i = 0; i < cursor.passed; ++i) {
            if (matches(cursor.ids[i], address)) {
                return false;
            }
        }
        at = last.recordOffset + kSectorHeaderBytes + last.dataSize;
        position = last.record + 1;
    } else {
        // A track's walk tests its first record first.
        if (checkTrack(header, address.track) != TrackCheck::present) {
            return false;
        }
        at = header.baseOffset + header.trackOffsets[address.track];
    }
    if (address.track == cursor.track && at >= input_.position()) {
        // On from the sector just read, as the walk goes: a block read from
        // here on still starts at the track's first record where it can.
        input_.skip(at - input_.position());
    } else {
        input_.seek(at);
    }
    std::uint8_t spare[kSectorHeaderBytes];
    const std::uint8_t* record = input_.next(spare, kSectorHeaderBytes);
    if (record == nullptr || readLe16(record + kSectorCountOffset) == 0 ||
        !matches(record, address)) {
        return false;
    }
    walk.end = WalkEnd::matched;
    walk.record = position;
    walk.recordOffset = at;
    walk.sectorCount = static_cast<std::int32_t>(readLe16(record + kSectorCountOffset));
    walk.dataSize = static_cast<std::int32_t>(readLe16(record + kDataSizeOffset));
    if (address.track != cursor.track) {
        cursor.track = address.track;
        cursor.passed = 0;
    }
    cursor.known = true;
    cursor.last = walk;
    return true;
}

std::int32_t D88Image::readRun(const ImageHeader& header, const Geometry& geometry,
                               const SectorAddress& address, std::uint8_t* dest,
                               std::int32_t totalBytes, RunStop* stop) {
    if (!runBegins(address, totalBytes, stop)) {
        return 0;
    }
    const std::int32_t unit = static_cast<std::int32_t>(128u << address.n);
    SectorAddress current = address;
    std::int32_t delivered = 0;
    RunCursor cursor;
    WalkResult walk;
    while (delivered < totalBytes) {
        const std::int32_t rest = totalBytes - delivered;
        const std::int32_t chunk = unit < rest ? unit : rest;
        // The chunk, not the sector's data size, bounds what a sector gives:
        // a larger sector gives its leading chunk, a smaller one ends the run.
        std::int32_t got = 0;
        if (followRun(header, current, cursor, walk)) {
            const std::int32_t wanted = chunk < walk.dataSize ? chunk : walk.dataSize;
            got = wanted > 0 ? input_.read(dest + delivered, wanted) : 0;
        } else {
            cursor.noted = 0;
            got = findSector(header, current, dest + delivered, chunk, &walk, &cursor);
            // What the walk passed before it is known where it noted every
            // record's ID up to the one found.
            cursor.track = current.track;
            cursor.known = walk.end == WalkEnd::matched && walk.record <= cursor.noted;
            cursor.last = walk;
            cursor.passed = walk.record;
        }
        if (got < chunk) {
            if (stop != nullptr) {
                describeStop(header, current, chunk, got, walk, *stop);
            }
            return delivered;
        }
        delivered += chunk;
        current = nextSectorAddress(current, geometry);
    }
    if (stop != nullptr) {
        stop->at = current;
    }
    return delivered;
}

std::int32_t D88Image::locateRun(const ImageHeader& header, const Geometry& geometry,
                                 const SectorAddress& address, std::int32_t totalBytes,
                                 ChunkPlace* chunks, std::int32_t maxChunks, RunStop* stop) {
    // readRun's loop, with the copy of each chunk replaced by a note of
    // where its bytes lie.
    if (!runBegins(address, totalBytes, stop)) {
        return 0;
    }
    const std::int32_t unit = static_cast<std::int32_t>(128u << address.n);
    SectorAddress current = address;
    std::int32_t delivered = 0;
    std::int32_t count = 0;
    while (delivered < totalBytes && count < maxChunks) {
        const std::int32_t rest = totalBytes - delivered;
        const std::int32_t chunk = unit < rest ? unit : rest;
        const WalkResult walk = lookUp(header, current);
        std::int32_t got = 0;
        const std::int64_t dataOffset = walk.recordOffset + kSectorHeaderBytes;
        if (walk.end == WalkEnd::matched) {
            // What a copy would get: the chunk, or less where the data size
            // or the end of the file cuts it short.
            got = static_cast<std::int32_t>(
                input_.bytesAt(dataOffset, chunk < walk.dataSize ? chunk : walk.dataSize));
        }
        if (got < chunk) {
            if (stop != nullptr) {
                describeStop(header, current, chunk, got, walk, *stop);
            }
            return count;
        }
        ChunkPlace& place = chunks[count++];
        place.at = current;
        place.dataOffset = input_.fileOffsetOf(dataOffset);
        place.bytes = chunk;
        place.headerOffset = walk.recordOffset;
        place.dataSize = walk.dataSize;
        delivered += chunk;
        current = nextSectorAddress(current, geometry);
    }
    if (stop != nullptr) {
        stop->at = current;  // also where a run that found no more room goes on
    }
    return count;
}

namespace {

// How many records a listing walk filled: every record it visited, the
// one whose count ended it included.
std::int64_t listedRecords(const WalkResult& walk) {
    return walk.record + (walk.end == WalkEnd::byCount ? 1 : 0);
}

}  // namespace

void D88Image::describeListEnd(const ImageHeader& header, int trackIndex, const WalkResult& walk,
                               RunStop& end) const {
    // A listing's walk that the room stopped goes on, and a listing matches
    // nothing: neither is an end.
    end = RunStop{};
    end.at.track = trackIndex;
    describeWalkEnd(header, trackIndex, walk, end);
}

std::int32_t D88Image::listSectorIds(const ImageHeader& header, int trackIndex, std::uint8_t* dest,
                                     std::int32_t destBytes, RunStop* end) {
    WalkResult walk;
    walk.end = WalkEnd::noTrack;
    if (seekToTrack(header, trackIndex)) {
        struct Ids {
            std::uint8_t* dest;
            std::int32_t destBytes;
            bool wantsMore(std::int64_t i) const { return 4 * (i + 1) <= destBytes; }
            bool visit(const std::uint8_t* record, std::int64_t i, std::int64_t) const {
                std::memcpy(dest + 4 * i, record, 4);
                return false;
            }
        } ids{dest, destBytes};
        walk = walkTrack(ids);
    }
    if (end != nullptr) {
        describeListEnd(header, trackIndex, walk, *end);
    }
    return walk.end == WalkEnd::noTrack ? 0 : static_cast<std::int32_t>(4 * listedRecords(walk));
}

std::int32_t D88Image::listSectors(const ImageHeader& header, int trackIndex, SectorHeader* dest,
                                   std::int32_t maxRecords, RunStop* end) {
    WalkResult walk;
    walk.end = WalkEnd::noTrack;
    if (seekToTrack(header, trackIndex)) {
        struct Headers {
            SectorHeader* dest;
            std::int32_t maxRecords;
            bool wantsMore(std::int64_t i) const { return i < maxRecords; }
            bool visit(const std::uint8_t* bytes, std::int64_t i, std::int64_t dataOffset) const {
                SectorHeader& record = dest[i];
                record.c = bytes[0];
                record.h = bytes[1];
                record.r = bytes[2];
                record.n = bytes[3];
                record.sectorCount =
                    static_cast<std::uint16_t>(readLe16(bytes + kSectorCountOffset));
                record.density = bytes[kDensityOffset];
                record.deleted = bytes[kDeletedOffset];
                record.status = bytes[kStatusOffset];
                record.dataSize = static_cast<std::uint16_t>(readLe16(bytes + kDataSizeOffset));
                record.dataOffset = dataOffset;
                return false;
            }
        } headers{dest, maxRecords};
        walk = walkTrack(headers);
    }
    if (end != nullptr) {
        describeListEnd(header, trackIndex, walk, *end);
    }
    return walk.end == WalkEnd::noTrack ? 0 : static_cast<std::int32_t>(listedRecords(walk));
}

std::int32_t D88Image::readAt(std::int64_t offset, std::uint8_t* dest, std::int32_t count) {
    if (!input_.isOpen() || offset < 0 || count <= 0) {
        return 0;
    }
    input_.seek(offset);
    return input_.read(dest, count);
}
