#include "put/run_places.h"

#include <algorithm>

#include "disks/disk_layouts.h"

namespace {

constexpr std::int64_t kHeaderBytes = 16;

// The bytes of `count` from `offset` on that the reader has to read: all
// of them on a device of no known size (whose size reads 0, and which
// alone has images then), else those before the end.
std::int64_t bytesAt(const D88Image& image, std::int64_t offset, std::int64_t count) {
    const std::int64_t size = image.fileSize();
    if (size == 0) {
        return count;
    }
    const std::int64_t rest = size - offset;
    return rest < count ? (rest > 0 ? rest : 0) : count;
}

bool carries(const ListedRecord& record, const SectorAddress& at) {
    return record.id[0] == at.c && record.id[1] == at.h && record.id[2] == at.r &&
           record.id[3] == at.n;
}

// Where and why a chunk read off a list stopped: the stop as readRun says
// it, before the record it stopped at.
void stopAt(RunStop& stop, const SectorAddress& at, std::int32_t chunk, RunStopReason reason) {
    stop = RunStop{};
    stop.at = at;
    stop.wanted = chunk;
    stop.reason = reason;
}

// One chunk of a run read off a complete list, as locateRun takes it: the
// first record that carries the ID, or the walk's end. True with `place`
// filled when the whole chunk is there, else false with `stop` filled.
bool chunkFromList(const D88Image& image, const TrackWalks::Walk& walk, const ListedRecord* records,
                   const SectorAddress& at, std::int32_t chunk, ChunkPlace& place, RunStop& stop) {
    const RunStopReason ending = walk.end.reason;
    if (ending == RunStopReason::trackAbsent || ending == RunStopReason::trackOutside) {
        stopAt(stop, at, chunk, ending);  // no walk: the record fields stay as for none
        return false;
    }
    const ListedRecord* found = records + walk.count;
    if (at.r >= 0 && at.r < TrackWalks::Walk::kIndexedSectors && at.c == at.track >> 1 &&
        at.h == (at.track & 1) && at.n == 1) {
        const std::uint8_t first = walk.firstOf[at.r];
        found = first == TrackWalks::Walk::kNone ? found : records + first;
    } else {
        found = std::find_if(records, records + walk.count,
                             [&](const ListedRecord& r) { return carries(r, at); });
    }
    if (found == records + walk.count) {
        stopAt(stop, at, chunk, ending);
        stop.record = walk.end.record;
        stop.recordOffset = walk.end.recordOffset;
        stop.sectorCount = walk.end.sectorCount;
        stop.dataSize = walk.end.dataSize;
        return false;
    }
    const std::int64_t dataOffset = found->header + kHeaderBytes;
    const std::int32_t present = chunk < found->dataSize ? chunk : found->dataSize;
    const std::int32_t got = static_cast<std::int32_t>(bytesAt(image, dataOffset, present));
    if (got < chunk) {
        stopAt(stop, at, chunk,
               got < present ? RunStopReason::fileEnded : RunStopReason::dataShort);
        stop.got = got;
        stop.sectorFound = true;
        stop.record = found - records;
        stop.recordOffset = found->header;
        stop.sectorCount = found->sectorCount;
        stop.dataSize = found->dataSize;
        return false;
    }
    place.at = at;
    // In a D88 file what the reader reads is the file itself.
    place.dataOffset =
        image.container() == D88Image::Container::d88 ? dataOffset : image.fileOffsetOf(dataOffset);
    place.bytes = chunk;
    place.headerOffset = found->header;
    place.dataSize = found->dataSize;
    return true;
}

}  // namespace

TrackWalks::TrackWalks() : walks_(D88Image::kTrackSlots), listed_(kShortWalkRecords) {}

void TrackWalks::forget() {
    std::fill(walks_.begin(), walks_.end(), Walk());
    records_.clear();
}

const TrackWalks::Walk& TrackWalks::walk(D88Image& image, const ImageHeader& imageHeader, int track,
                                         bool full) {
    Walk& walk = walks_[static_cast<std::size_t>(track)];
    if (walk.listed && (walk.complete || walk.full || !full)) {
        return walk;
    }
    const std::int32_t room = full ? kMaxListedRecords : kShortWalkRecords;
    if (listed_.size() < static_cast<std::size_t>(room)) {
        listed_.resize(static_cast<std::size_t>(room));  // only for a long walk
    }
    walk.count = image.listSectors(imageHeader, track, listed_.data(), room, &walk.end);
    walk.listed = true;
    walk.full = full;
    walk.complete = walk.end.reason != RunStopReason::none;
    // A walk listed again starts afresh at the end: the first list was
    // shorter, and the lists of one image are few.
    walk.begin = static_cast<std::int64_t>(records_.size());
    records_.reserve(records_.size() + static_cast<std::size_t>(walk.count));
    // Each R's first record with the set's ID, for a walk short enough to
    // be read off its list.
    std::fill(std::begin(walk.firstOf), std::end(walk.firstOf), Walk::kNone);
    const bool indexed = walk.complete && walk.count <= kShortWalkRecords;
    const std::uint8_t c = static_cast<std::uint8_t>(track >> 1);
    const std::uint8_t h = static_cast<std::uint8_t>(track & 1);
    for (std::int32_t k = 0; k < walk.count; ++k) {
        const SectorHeader& header = listed_[static_cast<std::size_t>(k)];
        records_.push_back(ListedRecord{header.dataOffset - kHeaderBytes,
                                        {header.c, header.h, header.r, header.n},
                                        header.sectorCount,
                                        header.dataSize});
        if (indexed && header.c == c && header.h == h && header.n == 1 &&
            header.r < Walk::kIndexedSectors && walk.firstOf[header.r] == Walk::kNone) {
            walk.firstOf[header.r] = static_cast<std::uint8_t>(k);
        }
    }
    return walk;
}

void placeRun(D88Image& image, const ImageHeader& header, TrackWalks& walks,
              const SectorAddress& start, std::int32_t totalBytes, RunPlaces& places) {
    places.delivered = 0;
    places.stop = RunStop{};
    places.chunks.clear();
    places.stop.at = start;
    if (totalBytes <= 0 || start.n < 0 || start.n > 23) {
        static_cast<void>(
            image.locateRun(header, kSetGeometry, start, totalBytes, nullptr, 0, &places.stop));
        return;
    }
    const std::int32_t unit = static_cast<std::int32_t>(128) << start.n;
    places.chunks.reserve(static_cast<std::size_t>(totalBytes / unit + 1));
    SectorAddress current = start;
    int listedTrack = -1;
    const TrackWalks::Walk* walk = nullptr;
    while (places.delivered < totalBytes) {
        const std::int32_t rest = totalBytes - places.delivered;
        const std::int32_t chunk = unit < rest ? unit : rest;
        ChunkPlace place;
        bool whole = false;
        const bool onTable = current.track >= 0 && current.track < D88Image::kTrackSlots;
        if (onTable && current.track != listedTrack) {
            walk = &walks.walk(image, header, current.track, false);
            listedTrack = current.track;
        } else if (!onTable) {
            walk = nullptr;
            listedTrack = -1;
        }
        if (walk != nullptr && walk->complete && walk->count <= kShortWalkRecords) {
            whole = chunkFromList(image, *walk, walks.records(*walk), current, chunk, place,
                                  places.stop);
        } else {
            // A long walk (or no slot of the table): the reader's own lookup.
            whole =
                image.locateRun(header, kSetGeometry, current, chunk, &place, 1, &places.stop) == 1;
        }
        if (!whole) {
            return;
        }
        places.chunks.push_back(place);
        places.delivered += chunk;
        // The set's geometry steps R on, and after R 16 to R 1 of the next
        // track (nextSectorAddress with kSetGeometry).
        if (current.r != kSetGeometry.lastSector) {
            ++current.r;
        } else {
            current = nextSectorAddress(current, kSetGeometry);
        }
    }
    places.stop = RunStop{};
    places.stop.at = current;
}

RunPlaces placeRun(D88Image& image, const ImageHeader& header, TrackWalks& walks,
                   const SectorAddress& start, std::int32_t totalBytes) {
    RunPlaces places;
    placeRun(image, header, walks, start, totalBytes, places);
    return places;
}
