#include "put/run_places.h"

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

RunPlaces placeRun(D88Image& image, const SectorAddress& start, std::int32_t totalBytes) {
    RunPlaces places;
    if (totalBytes <= 0 || start.n < 0 || start.n > 23) {
        places.chunks.clear();
        static_cast<void>(image.locateRun(start, totalBytes, nullptr, 0, &places.stop));
        return places;
    }
    const std::int32_t unit = static_cast<std::int32_t>(128) << start.n;
    places.chunks.resize(static_cast<std::size_t>(totalBytes / unit + 1));
    const std::int32_t count =
        image.locateRun(start, totalBytes, places.chunks.data(),
                        static_cast<std::int32_t>(places.chunks.size()), &places.stop);
    places.chunks.resize(static_cast<std::size_t>(count));
    for (const ChunkPlace& chunk : places.chunks) {
        places.delivered += chunk.bytes;
    }
    return places;
}
