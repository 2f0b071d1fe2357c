#include "run_places.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A real track holds a few dozen records: most lists fit the first try.
constexpr std::int32_t kFirstListedRecords = 64;

}  // namespace

TrackRecords::TrackRecords() : records_(kFirstListedRecords) {}

TrackRecords::List TrackRecords::current() const {
    // A full list may have been cut short; a shorter one holds the whole
    // walk.
    return List{records_.data(), records_.data() + count_, count_ < kMaxListedRecords};
}

TrackRecords::List TrackRecords::list(D88Image& image, int trackIndex) {
    if (trackIndex != track_) {
        count_ = image.listSectors(trackIndex, records_.data(),
                                   static_cast<std::int32_t>(records_.size()));
        if (count_ == static_cast<std::int32_t>(records_.size()) && count_ < kMaxListedRecords) {
            records_.resize(kMaxListedRecords);
            count_ = image.listSectors(trackIndex, records_.data(), kMaxListedRecords);
        }
        track_ = trackIndex;
        if (observer_) {
            observer_(trackIndex, current());
        }
    }
    return current();
}

RunPlaces placeRun(D88Image& image, TrackRecords& records, const SectorAddress& start,
                   std::int32_t totalBytes, std::uint8_t* bytes) {
    RunPlaces places;
    places.delivered = image.readRun(start, bytes, totalBytes, &places.stop);
    if (places.delivered <= 0) {
        return places;
    }
    // readRun delivered only for N 0..23; every chunk but the last is a
    // whole unit.
    const std::int32_t unit = static_cast<std::int32_t>(128) << start.n;
    const Geometry geometry = image.geometry();
    SectorAddress at = start;
    std::uint8_t check[256];
    for (std::int32_t done = 0; done < places.delivered;) {
        const std::int32_t chunk = std::min(unit, places.delivered - done);
        const TrackRecords::List list = records.list(image, at.track);
        // The lookup finds the first record of the walk that carries the ID.
        const SectorHeader* match = std::find_if(list.begin, list.end, [&](const SectorHeader& s) {
            return s.c == at.c && s.h == at.h && s.r == at.r && s.n == at.n;
        });
        if (match == list.end || match->dataSize < chunk) {
            places.placed = false;
            return places;
        }
        // The bytes there must be the ones the run delivered: the place is
        // then the one readRun read them from.
        for (std::int32_t piece = 0; piece < chunk;) {
            const std::int32_t size =
                std::min(static_cast<std::int32_t>(sizeof check), chunk - piece);
            if (image.readAt(match->dataOffset + piece, check, size) != size ||
                std::memcmp(check, bytes + done + piece, static_cast<std::size_t>(size)) != 0) {
                places.placed = false;
                return places;
            }
            piece += size;
        }
        places.chunks.push_back(
            RunChunk{at, match->dataOffset, chunk, match->dataOffset - 16, match->dataSize});
        done += chunk;
        at = nextSectorAddress(at, geometry);
    }
    return places;
}
