#include "run_places.h"

#include <algorithm>
#include <cstring>

TrackRecords::TrackRecords() : records_(kMaxListedRecords) {}

const std::vector<SectorHeader>& TrackRecords::list(D88Image& image, int trackIndex,
                                                    bool* complete) {
    if (trackIndex != track_) {
        records_.resize(kMaxListedRecords);
        const std::int32_t count =
            image.listSectors(trackIndex, records_.data(), kMaxListedRecords);
        records_.resize(static_cast<std::size_t>(count));
        // A full list may have been cut short; a shorter one holds the
        // whole walk.
        complete_ = count < kMaxListedRecords;
        track_ = trackIndex;
    }
    *complete = complete_;
    return records_;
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
        bool complete = false;
        const std::vector<SectorHeader>& list = records.list(image, at.track, &complete);
        // The lookup finds the first record of the walk that carries the ID.
        const auto match = std::find_if(list.begin(), list.end(), [&](const SectorHeader& s) {
            return s.c == at.c && s.h == at.h && s.r == at.r && s.n == at.n;
        });
        if (match == list.end() || match->dataSize < chunk) {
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
