#include "put/put_plan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "disks/road.h"
#include "disks/run_break.h"
#include "image/raw_2d.h"
#include "put/run_places.h"
#include "words/words_text.h"

namespace {

// Every layout entry is made of 256-byte (N 1) sectors, so no chunk of a
// run, and no write, is longer than that.
constexpr std::int64_t kLongestWrite = 256;
constexpr std::int64_t kRecordHeaderBytes = 16;

// The first of the writes (sorted by offset) that may reach `offset` or
// beyond: none that starts a whole chunk earlier can.
std::size_t firstReaching(const std::vector<PutWrite>& writes, std::int64_t offset) {
    return static_cast<std::size_t>(
        std::lower_bound(
            writes.begin(), writes.end(), offset - (kLongestWrite - 1),
            [](const PutWrite& write, std::int64_t from) { return write.offset < from; }) -
        writes.begin());
}

// What d88cut's road reads of one track of one image: the record headers
// of the walk up to the last record a lookup there found, or, where a
// lookup failed, of the whole walk and of the record that ended it.
struct TrackNeed {
    std::int64_t lastHeader = -1;  // header offset of the furthest record found
    bool whole = false;            // a lookup walked to the walk's end
    std::int64_t endHeader = -1;   // the record a failed walk ended at, if any
    bool needed() const { return lastHeader >= 0 || whole; }
};

// The entries of a table in the order their files lie on a sound disk
// (by first track and sector), so that the road reads the file forwards.
std::vector<const LayoutEntry*> entriesInDiskOrder(const LayoutEntry* table) {
    std::vector<const LayoutEntry*> entries;
    for (const LayoutEntry& entry : tableEntries(table)) {
        entries.push_back(&entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LayoutEntry* a, const LayoutEntry* b) {
                         return a->track != b->track ? a->track < b->track : a->sector < b->sector;
                     });
    return entries;
}

class Planner {
public:
    Planner(D88Image& image, std::vector<PutFile> files, const PutOptions& options)
        : image_(image), files_(std::move(files)), options_(options) {}

    PutPlan plan();

private:
    // A refusal of `file` (or kEveryFile) with its path and name filled in.
    PutRefusal refusalOf(PutRefusalCode code, std::size_t file) const;
    void refuse(const PutRefusal& refusal);
    void checkNames();
    void walkRoad();
    void noteRun(const RunPlaces& run);
    void noteTrack(int track);
    bool checkable(const TrackWalks::Walk& walk, const TrackNeed& need) const;
    void refuseUnchecked(int track);
    void finishImage();
    void addPlace(std::size_t file, const LayoutEntry& entry, const RunPlaces& run);
    void addOthers(const LayoutEntry& entry, const RunPlaces& run);
    void orderWrites();
    void checkOverlaps();
    void checkHeaders();
    void checkHeader(std::int64_t start, std::int64_t length, std::size_t& from,
                     const PutRefusalFacts& part);
    void checkSignatures();
    void checkOthers();
    // The byte a write puts at offset `offset` (inside it).
    std::uint8_t byteOf(const PutWrite& write, std::int64_t offset) const {
        return plan_
            .data[write.file][static_cast<std::size_t>(write.from + (offset - write.offset))];
    }
    int imageOf(const PutWrite& write) const { return plan_.places[write.place].image; }

    D88Image& image_;
    std::vector<PutFile> files_;
    const PutOptions& options_;
    PutPlan plan_;
    std::vector<const LayoutEntry*> entries_;  // each file's entry, nullptr when refused
    std::vector<DiskKind> kinds_;
    std::vector<const LayoutEntry*> named_;  // every entry a FILE names, refused or not
    TrackWalks walks_;
    std::array<TrackNeed, D88Image::kTrackSlots> needs_;
    int imageIndex_ = 0;  // the image whose road is walked
    // A walk too long to check: nothing can be put, and the work stops.
    bool unchecked_ = false;
    std::size_t maxHeaders_ = 0;
    // The headers kept of each walk start: where they begin, and how many.
    std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> keptWalks_;
};

PutRefusal Planner::refusalOf(PutRefusalCode code, std::size_t file) const {
    PutRefusal refusal;
    refusal.file = file;
    refusal.numbers.code = code;
    if (file != kEveryFile) {
        refusal.path = files_[file].shownPath;
        refusal.name = files_[file].name;
    }
    return refusal;
}

void Planner::refuse(const PutRefusal& refusal) {
    for (const PutRefusal& earlier : plan_.refusals) {
        if (earlier.file == refusal.file && earlier.code() == refusal.code()) {
            return;  // one line a file for each kind of refusal is enough
        }
    }
    plan_.refusals.push_back(refusal);
}

void Planner::checkNames() {
    entries_.assign(files_.size(), nullptr);
    kinds_.assign(files_.size(), DiskKind::unrecognised);
    plan_.data.resize(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) {
        PutFile& file = files_[i];
        DiskKind kind = DiskKind::unrecognised;
        const LayoutEntry* entry = entryNamed(file.name.c_str(), &kind);
        if (entry == nullptr) {
            PutRefusal refusal = refusalOf(PutRefusalCode::notAnEntry, i);
            refusal.name = readablePathText(file.name);
            refuse(refusal);
            continue;
        }
        named_.push_back(entry);
        bool twice = false;
        for (std::size_t j = 0; j < i && !twice; ++j) {
            if (files_[j].name == file.name) {
                PutRefusal refusal = refusalOf(PutRefusalCode::givenTwice, i);
                refusal.otherPath = files_[j].shownPath;
                refuse(refusal);
                twice = true;
            }
        }
        if (twice) {
            continue;
        }
        const std::int64_t size = file.size;
        if (size < 0 || size > entry->size || (size < entry->size && !options_.pad)) {
            PutRefusal refusal =
                refusalOf(size < 0 || size > entry->size ? PutRefusalCode::tooLarge
                                                         : PutRefusalCode::tooSmall,
                          i);
            refusal.numbers.size = size;
            refusal.numbers.entrySize = entry->size;
            refuse(refusal);
            continue;
        }
        entries_[i] = entry;
        kinds_[i] = kind;
        PutBytes& data = plan_.data[i];
        data = std::move(file.bytes);
        data.resize(static_cast<std::size_t>(size));  // only a file's own bytes, then zeros
        data.resize(static_cast<std::size_t>(entry->size), 0);
    }
}

void Planner::refuseUnchecked(int track) {
    PutRefusal refusal = refusalOf(PutRefusalCode::unplaced, kEveryFile);
    refusal.numbers.image = imageIndex_;
    refusal.numbers.track = track;
    refusal.numbers.limit = kMaxListedRecords;
    refuse(refusal);
    unchecked_ = true;
}

bool Planner::checkable(const TrackWalks::Walk& walk, const TrackNeed& need) const {
    // Walk offsets only grow, so a list that ends before the furthest
    // record found was cut off.
    return walk.complete || (!need.whole && walk.count > 0 &&
                             walks_.records(walk)[walk.count - 1].header >= need.lastHeader);
}

void Planner::noteTrack(int track) {
    const TrackWalks::Walk& shortWalk = walks_.walk(image_, track, false);
    if (shortWalk.complete) {
        return;
    }
    // A long walk is listed in full at once, so that one too long to check
    // is refused before any more of the road is walked.
    const TrackWalks::Walk& walk = walks_.walk(image_, track, true);
    if (!checkable(walk, needs_[static_cast<std::size_t>(track)])) {
        refuseUnchecked(track);
    }
}

void Planner::noteRun(const RunPlaces& run) {
    for (const ChunkPlace& chunk : run.chunks) {
        TrackNeed& need = needs_[static_cast<std::size_t>(chunk.at.track)];
        if (chunk.headerOffset > need.lastHeader) {
            need.lastHeader = chunk.headerOffset;
            noteTrack(chunk.at.track);
        }
    }
    const RunStop& stop = run.stop;
    if (stop.reason == RunStopReason::none || stop.recordOffset < 0 || stop.at.track < 0 ||
        stop.at.track >= D88Image::kTrackSlots) {
        return;  // no walk was made for the chunk that broke
    }
    TrackNeed& need = needs_[static_cast<std::size_t>(stop.at.track)];
    if (stop.sectorFound) {
        need.lastHeader = std::max(need.lastHeader, stop.recordOffset);
    } else {
        need.whole = true;
        need.endHeader = std::max(need.endHeader, stop.recordOffset);
    }
    noteTrack(stop.at.track);
}

void Planner::finishImage() {
    for (int track = 0; track < D88Image::kTrackSlots && !unchecked_; ++track) {
        const TrackNeed& need = needs_[static_cast<std::size_t>(track)];
        if (!need.needed()) {
            continue;
        }
        const TrackWalks::Walk* walk = &walks_.walk(image_, track, false);
        if (!walk->complete) {
            walk = &walks_.walk(image_, track, true);
        }
        if (!checkable(*walk, need)) {
            refuseUnchecked(track);
            return;
        }
        const ListedRecord* records = walks_.records(*walk);
        std::size_t count = static_cast<std::size_t>(walk->count);
        if (!need.whole) {
            // Only the headers a lookup passed or found: a prefix, as a
            // walk's offsets only grow.
            while (count > 0 && records[count - 1].header > need.lastHeader) {
                --count;
            }
        }
        PutWalk kept{imageIndex_, track, plan_.headers.size(), count, need.endHeader, false};
        kept.endCountsZero = need.endHeader >= 0 && walk->end.reason == RunStopReason::zeroCount &&
                             walk->end.recordOffset == need.endHeader;
        // A walk's course depends only on where it starts: tracks that start
        // at one place (a hostile file's, often of many images) share the
        // headers kept for the longest of them so far.
        if (count > 0) {
            const auto shared = keptWalks_.find(records[0].header);
            if (shared != keptWalks_.end() && shared->second.second >= count) {
                kept.begin = shared->second.first;
                plan_.walks.push_back(kept);
                continue;
            }
        }
        if (plan_.headers.size() + count > maxHeaders_) {
            PutRefusal refusal = refusalOf(PutRefusalCode::unplaced, kEveryFile);
            refusal.numbers.everyRecord = true;
            refusal.numbers.limit = static_cast<std::int64_t>(maxHeaders_);
            refuse(refusal);
            unchecked_ = true;
            return;
        }
        if (count > 0) {
            keptWalks_[records[0].header] = {kept.begin, count};
        }
        for (std::size_t k = 0; k < count; ++k) {
            const ListedRecord& record = records[k];
            plan_.headers.push_back(
                PutHeader{record.header,
                          {record.id[0], record.id[1], record.id[2], record.id[3]},
                          record.sectorCount,
                          record.dataSize});
        }
        plan_.walks.push_back(kept);
    }
}

void Planner::addPlace(std::size_t file, const LayoutEntry& entry, const RunPlaces& run) {
    const std::size_t place = plan_.places.size();
    const PutRoadImage& road = plan_.roads[static_cast<std::size_t>(imageIndex_)];
    plan_.places.push_back(PutPlace{file, imageIndex_, road.signature->kind, &entry,
                                    static_cast<std::int32_t>(entry.size - files_[file].size)});
    const std::size_t first = plan_.writes.size();
    std::int32_t from = 0;
    bool ordered = true;
    for (const ChunkPlace& chunk : run.chunks) {
        const PutWrite write{readerDataOffset(chunk),
                             from,
                             chunk.bytes,
                             static_cast<std::uint32_t>(file),
                             static_cast<std::uint32_t>(place),
                             static_cast<std::uint8_t>(chunk.at.track),
                             static_cast<std::uint8_t>(chunk.at.r),
                             false};
        if (plan_.writes.size() > first) {
            const PutWrite& last = plan_.writes.back();
            ordered = ordered && write.offset >= last.offset + last.bytes;
        }
        plan_.writes.push_back(write);
        from += chunk.bytes;
    }
    if (ordered) {
        return;  // each sector after the one before it: no byte twice
    }
    // Two sectors of one run whose data overlap in the file: a byte of the
    // file would be written twice, and d88cut would read one of them back
    // changed.
    std::vector<PutWrite> own(plan_.writes.begin() + static_cast<std::ptrdiff_t>(first),
                              plan_.writes.end());
    std::sort(own.begin(), own.end(),
              [](const PutWrite& a, const PutWrite& b) { return a.offset < b.offset; });
    for (std::size_t k = 1; k < own.size(); ++k) {
        if (own[k].offset < own[k - 1].offset + own[k - 1].bytes) {
            plan_.writes.resize(first);  // nothing of it is checked further
            PutRefusal refusal = refusalOf(PutRefusalCode::writtenTwice, file);
            refusal.name = entry.name;
            refusal.numbers.image = imageIndex_;
            refusal.numbers.otherAt = own[k - 1].at();
            refusal.numbers.at = own[k].at();
            refusal.numbers.offset = own[k].offset;
            refuse(refusal);
            return;
        }
    }
}

void Planner::addOthers(const LayoutEntry& entry, const RunPlaces& run) {
    if (run.delivered == 0) {
        return;  // d88cut writes no such file
    }
    std::int32_t from = 0;
    for (const ChunkPlace& chunk : run.chunks) {
        plan_.others.push_back(PutRead{readerDataOffset(chunk), from, chunk.bytes, &entry,
                                       imageIndex_, static_cast<std::uint8_t>(chunk.at.track),
                                       static_cast<std::uint8_t>(chunk.at.r)});
        from += chunk.bytes;
    }
    // What the broken sector still gave stands in d88cut's file too.
    const RunStop& stop = run.stop;
    if (stop.reason != RunStopReason::none && stop.sectorFound && stop.got > 0) {
        plan_.others.push_back(PutRead{
            stop.recordOffset + kRecordHeaderBytes, from, stop.got, &entry, imageIndex_,
            static_cast<std::uint8_t>(stop.at.track), static_cast<std::uint8_t>(stop.at.r)});
    }
}

void Planner::walkRoad() {
    const int count = image_.imageCount();
    plan_.roads.assign(static_cast<std::size_t>(count), PutRoadImage());
    // The headers kept to be checked as the new file is written: no fewer
    // than a thousand disks' worth, and at most four bytes of memory for
    // every byte of the file.
    maxHeaders_ = std::max<std::size_t>(std::size_t{1} << 20,
                                        static_cast<std::size_t>(image_.fileSize() / 4));
    // Room for every sector of every file in every image, and for the
    // headers of 80 tracks of 16 records in each (a sound set's), made at
    // once rather than grown.
    std::size_t sectors = 0;
    for (const LayoutEntry* entry : entries_) {
        sectors += entry != nullptr ? static_cast<std::size_t>(entry->size / kLongestWrite) : 0;
    }
    plan_.writes.reserve(sectors * static_cast<std::size_t>(count));
    plan_.headers.reserve(
        std::min<std::size_t>(maxHeaders_, 80 * 16 * static_cast<std::size_t>(count)));
    std::uint8_t sector[kSignatureSectorBytes];
    for (const RoadImage& stop : Road(image_, sector)) {
        imageIndex_ = stop.index;
        PutRoadImage& road = plan_.roads[static_cast<std::size_t>(stop.index)];
        const Recognition& recognition = stop.recognition;
        walks_.forget();
        needs_.fill(TrackNeed());
        if (!recognition.selected) {
            continue;
        }
        road.selected = true;
        road.signature = recognition.signature;
        road.diskSize = image_.diskSize();
        for (int t = 0; t < D88Image::kTrackSlots; ++t) {
            road.trackOffsets[t] = image_.trackOffset(t);
        }
        const RunPlaces signature =
            placeRun(image_, walks_, kSignatureSector, kSignatureSectorBytes);
        noteRun(signature);
        if (unchecked_) {
            return;
        }
        if (signature.delivered == kSignatureSectorBytes) {
            road.signatureData = readerDataOffset(signature.chunks.front());
            std::memcpy(road.signatureBytes, sector, kSignatureBytes);
        }
        if (road.signature != nullptr && road.signature->layout != nullptr) {
            for (const LayoutEntry* entry : entriesInDiskOrder(road.signature->layout)) {
                const RunPlaces run = placeRun(image_, walks_, layoutStart(*entry), entry->size);
                noteRun(run);
                if (unchecked_) {
                    return;
                }
                for (std::size_t file = 0; file < files_.size(); ++file) {
                    if (entries_[file] != entry) {
                        continue;
                    }
                    if (run.stop.reason != RunStopReason::none) {
                        PutRefusal refusal = refusalOf(PutRefusalCode::runBreaks, file);
                        refusal.name = entry->name;
                        refusal.numbers.image = imageIndex_;
                        refusal.numbers.runBreak = runBreakOf(run.stop);
                        refuse(refusal);
                    } else {
                        addPlace(file, *entry, run);
                    }
                }
                if (std::find(named_.begin(), named_.end(), entry) == named_.end()) {
                    addOthers(*entry, run);
                }
            }
        }
        finishImage();
        if (unchecked_) {
            return;
        }
    }
    for (std::size_t file = 0; file < files_.size(); ++file) {
        if (entries_[file] == nullptr) {
            continue;
        }
        const bool onSomeImage =
            std::any_of(plan_.roads.begin(), plan_.roads.end(), [&](const PutRoadImage& r) {
                return r.signature != nullptr && r.signature->kind == kinds_[file];
            });
        if (!onSomeImage) {
            PutRefusal refusal = refusalOf(PutRefusalCode::noSuchDisk, file);
            refusal.numbers.otherKind = kinds_[file];
            refuse(refusal);
        }
    }
}

void Planner::orderWrites() {
    // On a sound file the road meets every sector in file order already,
    // and nothing is sorted.
    const auto byOffset = [](const auto& a, const auto& b) { return a.offset < b.offset; };
    if (!std::is_sorted(plan_.writes.begin(), plan_.writes.end(), byOffset)) {
        std::stable_sort(plan_.writes.begin(), plan_.writes.end(), byOffset);
    }
    if (!std::is_sorted(plan_.others.begin(), plan_.others.end(), byOffset)) {
        std::stable_sort(plan_.others.begin(), plan_.others.end(), byOffset);
    }
}

void Planner::checkOverlaps() {
    const std::vector<PutWrite>& writes = plan_.writes;
    // Every pair that overlaps must agree on the bytes they share. No
    // write is longer than a sector, so few are under way at any offset.
    std::vector<std::size_t> open;
    for (std::size_t k = 0; k < writes.size(); ++k) {
        const PutWrite& write = writes[k];
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [&](std::size_t j) {
                                      return writes[j].offset + writes[j].bytes <= write.offset;
                                  }),
                   open.end());
        for (const std::size_t j : open) {
            const PutWrite& earlier = writes[j];
            if (earlier.offset == write.offset && earlier.file == write.file &&
                earlier.from == write.from && earlier.bytes == write.bytes) {
                continue;  // the same bytes to the same place, from another image
            }
            const std::int64_t end =
                std::min(earlier.offset + earlier.bytes, write.offset + write.bytes);
            std::int64_t at = write.offset;
            while (at < end && byteOf(earlier, at) == byteOf(write, at)) {
                ++at;
            }
            if (at == end) {
                continue;
            }
            PutRefusal refusal = refusalOf(PutRefusalCode::differs, write.file);
            refusal.numbers.at = write.at();
            refusal.numbers.image = imageOf(write);
            if (earlier.file == write.file) {
                refusal.numbers.otherAt = earlier.at();
                refusal.numbers.otherImage = imageOf(earlier);
            } else {
                refusal.otherName = files_[earlier.file].name;
                refusal.numbers.offset = at;
            }
            refuse(refusal);
            if (earlier.file != write.file) {
                refusal.file = earlier.file;
                refusal.path = files_[earlier.file].shownPath;
                refuse(refusal);
            }
            break;
        }
        open.push_back(k);
    }
}

void Planner::checkHeader(std::int64_t start, std::int64_t length, std::size_t& from,
                          const PutRefusalFacts& part) {
    const std::vector<PutWrite>& writes = plan_.writes;
    // `from` only moves forwards: the headers of a walk come in file order.
    while (from < writes.size() && writes[from].offset + kLongestWrite <= start) {
        ++from;
    }
    for (std::size_t k = from; k < writes.size() && writes[k].offset < start + length; ++k) {
        const PutWrite& write = writes[k];
        if (write.offset + write.bytes <= start) {
            continue;
        }
        PutRefusal refusal = refusalOf(PutRefusalCode::overHeader, write.file);
        refusal.numbers.part = part.part;
        refusal.numbers.otherImage = part.otherImage;
        refusal.numbers.track = part.track;
        std::memcpy(refusal.numbers.id, part.id, sizeof part.id);
        refusal.numbers.at = write.at();
        refusal.numbers.image = imageOf(write);
        refusal.numbers.offset = std::max(start, write.offset);
        refuse(refusal);
    }
}

void Planner::checkHeaders() {
    const std::vector<PutWrite>& writes = plan_.writes;
    if (writes.empty()) {
        return;
    }
    const std::int64_t fileSize = image_.fileSize();
    PutRefusalFacts part;
    for (int index = 0; index < image_.imageCount(); ++index) {
        const std::int64_t offset = image_.imageOffset(index);
        std::size_t from = firstReaching(writes, offset);
        part.part = PutPart::imageHeader;
        part.otherImage = index;
        checkHeader(offset, std::min<std::int64_t>(D88Image::kHeaderBytes, fileSize - offset), from,
                    part);
    }
    for (const PutWalk& walk : plan_.walks) {
        part.otherImage = walk.image;
        part.track = walk.track;
        if (walk.count > 0) {
            std::size_t from = firstReaching(writes, plan_.headers[walk.begin].offset);
            part.part = PutPart::record;
            for (std::size_t k = walk.begin; k < walk.begin + walk.count; ++k) {
                const PutHeader& header = plan_.headers[k];
                std::memcpy(part.id, header.id, sizeof part.id);
                checkHeader(header.offset, kRecordHeaderBytes, from, part);
            }
        }
        if (walk.endHeader >= 0) {
            std::size_t from = firstReaching(writes, walk.endHeader);
            part.part = PutPart::walkEnd;
            checkHeader(walk.endHeader,
                        std::min<std::int64_t>(kRecordHeaderBytes, fileSize - walk.endHeader), from,
                        part);
        }
    }
}

void Planner::checkSignatures() {
    const std::vector<PutWrite>& writes = plan_.writes;
    for (std::size_t index = 0; index < plan_.roads.size(); ++index) {
        const PutRoadImage& road = plan_.roads[index];
        if (road.signatureData < 0) {
            continue;
        }
        const std::int64_t start = road.signatureData;
        std::uint8_t sector[kSignatureSectorBytes] = {};
        std::memcpy(sector, road.signatureBytes, kSignatureBytes);
        const PutWrite* changer = nullptr;
        for (std::size_t k = firstReaching(writes, start);
             k < writes.size() && writes[k].offset < start + kSignatureBytes; ++k) {
            const PutWrite& write = writes[k];
            for (std::int64_t at = std::max(start, write.offset);
                 at < std::min(start + kSignatureBytes, write.offset + write.bytes); ++at) {
                const std::uint8_t now = byteOf(write, at);
                if (sector[at - start] != now) {
                    sector[at - start] = now;
                    changer = &write;
                }
            }
        }
        if (changer == nullptr || recognise(kSignatureSectorBytes, sector) == road.signature) {
            continue;
        }
        PutRefusal refusal = refusalOf(PutRefusalCode::changesSignature, changer->file);
        refusal.numbers.image = static_cast<int>(index);
        refusal.numbers.signature = road.signature;
        refuse(refusal);
    }
}

void Planner::checkOthers() {
    std::vector<PutWrite>& writes = plan_.writes;
    std::size_t from = 0;
    std::uint8_t old[kLongestWrite];
    for (const PutRead& read : plan_.others) {
        const std::int64_t end = read.offset + read.bytes;
        while (from < writes.size() && writes[from].offset + kLongestWrite <= read.offset) {
            ++from;
        }
        // The tables' own sharing: a file put reads the same sector of the
        // same image by the same address (PROG's last sector, OP's first).
        bool shared = false;
        for (std::size_t k = from; k < writes.size() && writes[k].offset < end && !shared; ++k) {
            const PutWrite& write = writes[k];
            shared = write.offset == read.offset && write.track == read.track &&
                     write.r == read.r && imageOf(write) == read.image;
        }
        if (shared) {
            continue;
        }
        for (std::size_t k = from; k < writes.size() && writes[k].offset < end; ++k) {
            PutWrite& write = writes[k];
            const std::int64_t first = std::max(read.offset, write.offset);
            const std::int64_t last = std::min(end, write.offset + write.bytes);
            if (first >= last) {
                continue;
            }
            // The same bytes change nothing of that file.
            const std::int32_t length = static_cast<std::int32_t>(last - first);
            bool same = image_.readAt(first, old, length) == length;
            for (std::int64_t at = first; same && at < last; ++at) {
                same = old[at - first] == byteOf(write, at);
            }
            if (same) {
                write.touchesOther = true;
                continue;
            }
            PutRefusal refusal = refusalOf(PutRefusalCode::alsoChanges, write.file);
            refusal.otherName = read.entry->name;
            refusal.numbers.otherImage = read.image;
            const PutRoadImage& road = plan_.roads[static_cast<std::size_t>(read.image)];
            refusal.numbers.otherKind =
                road.signature != nullptr ? road.signature->kind : DiskKind::unrecognised;
            refuse(refusal);
        }
    }
}

PutPlan Planner::plan() {
    checkNames();
    walkRoad();
    if (!unchecked_) {
        orderWrites();
        checkOverlaps();
        checkHeaders();
        checkSignatures();
        checkOthers();
    }
    std::stable_sort(plan_.refusals.begin(), plan_.refusals.end(),
                     [](const PutRefusal& a, const PutRefusal& b) { return a.file < b.file; });
    // The places in the files' order, each in image order; the writes name
    // their places by index, and are renumbered.
    std::vector<std::uint32_t> order(plan_.places.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = static_cast<std::uint32_t>(k);
    }
    std::stable_sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return plan_.places[a].file < plan_.places[b].file;
    });
    std::vector<PutPlace> places;
    std::vector<std::uint32_t> moved(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        places.push_back(plan_.places[order[k]]);
        moved[order[k]] = static_cast<std::uint32_t>(k);
    }
    plan_.places = std::move(places);
    for (PutWrite& write : plan_.writes) {
        write.place = moved[write.place];
    }
    return std::move(plan_);
}

}  // namespace

PutRefusalFacts PutRefusal::facts() const {
    PutRefusalFacts facts = numbers;
    facts.path = path.c_str();
    facts.name = name.c_str();
    facts.otherPath = otherPath.c_str();
    facts.otherName = otherName.c_str();
    return facts;
}

std::string refusalText(const PutRefusal& refusal) {
    const PutRefusalFacts facts = refusal.facts();
    return wordsText(
        [&facts](char* text, std::size_t size) { return formatPutRefusal(facts, text, size); });
}

PutPlan planPut(D88Image& image, std::vector<PutFile> files, const PutOptions& options) {
    return Planner(image, std::move(files), options).plan();
}

std::string placeLine(const PutPlace& place, bool dryRun) {
    char start[kSectorAddressTextBytes];
    formatSectorAddress(layoutStart(*place.entry), start, sizeof start);
    std::string line = std::string(dryRun ? "would put " : "put ") + place.entry->name +
                       " into image " + std::to_string(place.image + 1) + ", " +
                       kindName(place.kind) + ", at " + start + ": " +
                       std::to_string(place.entry->size) + " bytes";
    if (place.zeros > 0) {
        line += " (the last " + std::to_string(place.zeros) + " of them zeros)";
    }
    return line;
}

namespace {

// Where the file's byte at `fileOffset` lies in what the reader reads, and
// how many bytes from there on follow it there in a row: all of them in a
// D88 file; in a raw 2D dump, the rest of that sector's data, which the
// reader reads inside the composed record.
std::int64_t readerOffsetOf(const D88Image& image, std::int64_t fileOffset, std::int64_t* run) {
    if (image.container() == D88Image::Container::raw2d) {
        *run = raw2d::kSectorBytes - fileOffset % raw2d::kSectorBytes;
        return raw2d::imageOffsetOf(fileOffset);
    }
    *run = image.fileBytes() - fileOffset;
    return fileOffset;
}

void putLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putLe32(std::uint8_t* at, std::uint32_t value) {
    putLe16(at, value & 0xFFFF);
    putLe16(at + 2, value >> 16);
}

// What the road reads to find its way, each a stretch of the file to be
// read back as it stood: an image's disk size and track table, a record
// header's walk fields, the sector count 0 of a record a walk ended at, an
// image's signature.
struct Stretch {
    enum class Kind : std::uint8_t { imageHeader, record, zeroCount, signature };
    std::int64_t offset;  // in the file itself
    std::int32_t bytes;
    Kind kind;
    std::uint32_t index;  // the image; for a record its header, for a count 0 its walk
    std::uint32_t walk;   // a record's walk
};

constexpr std::int64_t kDiskSizeOffset = 0x1C;
constexpr std::int64_t kTableBytes = D88Image::kHeaderBytes - kDiskSizeOffset;

// The new file is made and read back in pieces of this size; every
// stretch checked is shorter, so that it lies in one piece or across two.
constexpr std::int64_t kPieceBytes = 128 * 1024;

class Copy {
public:
    Copy(D88Image& image, const PutPlan& plan, const PutSink& sink, const PutSource& source)
        : image_(image),
          plan_(plan),
          sink_(sink),
          source_(source),
          raw_(image.container() == D88Image::Container::raw2d) {}

    PutCopyResult run();

private:
    std::int64_t fileOf(std::int64_t offset) const {
        return raw_ ? image_.fileOffsetOf(offset) : offset;
    }
    void gatherStretches();
    bool readOld(std::int64_t start, std::int64_t length, std::uint8_t* dest);
    // The new file's `count` bytes from `offset` on, which lie in the last
    // two pieces made.
    const std::uint8_t* newBytes(std::int64_t offset, std::int64_t count);
    bool overlay(std::int64_t start, std::int64_t end, std::uint8_t* piece);
    bool readBack(std::int64_t end);
    bool stretchStands(const Stretch& stretch);
    // Says what differs from the plan, and ends the copy.
    bool differs(PutPart part, int image);
    bool fileDiffers(PutPart part, const LayoutEntry& entry, int image, DiskKind kind);

    D88Image& image_;
    const PutPlan& plan_;
    const PutSink& sink_;
    const PutSource& source_;
    const bool raw_;
    PutCopyResult result_;
    std::vector<Stretch> stretches_;
    std::vector<Stretch> signatures_;
    std::vector<std::int64_t> writeStarts_;  // each write's offset in the file itself
    std::vector<std::uint8_t> pieces_[2];
    std::int64_t start_[2] = {-1, -1};
    int current_ = 0;
    std::uint8_t straddle_[D88Image::kHeaderBytes];
    std::size_t overlaid_ = 0;    // the first write not wholly in pieces made
    std::size_t readBackTo_ = 0;  // the first write not yet read back
    std::size_t stretchesTo_ = 0;
    std::size_t signaturesTo_ = 0;
};

void Copy::gatherStretches() {
    if (!raw_) {
        // Each image's disk size and track table, then the headers of its
        // walks, which on a sound file come in file order as they are. A
        // dump's headers are composed, of no byte of the file.
        stretches_.reserve(plan_.headers.size() + plan_.roads.size() + plan_.walks.size());
        std::unordered_map<std::size_t, std::size_t> emitted;
        std::size_t w = 0;
        for (int index = 0; index < image_.imageCount(); ++index) {
            if (plan_.roads[static_cast<std::size_t>(index)].selected) {
                stretches_.push_back(Stretch{image_.imageOffset(index) + kDiskSizeOffset,
                                             static_cast<std::int32_t>(kTableBytes),
                                             Stretch::Kind::imageHeader,
                                             static_cast<std::uint32_t>(index), 0});
            }
            for (; w < plan_.walks.size() && plan_.walks[w].image == index; ++w) {
                const PutWalk& walk = plan_.walks[w];
                // Walks that share their headers have them read back once.
                std::size_t& done = emitted[walk.begin];
                for (std::size_t k = walk.begin + done; k < walk.begin + walk.count; ++k) {
                    stretches_.push_back(Stretch{
                        plan_.headers[k].offset, static_cast<std::int32_t>(kRecordHeaderBytes),
                        Stretch::Kind::record, static_cast<std::uint32_t>(k),
                        static_cast<std::uint32_t>(w)});
                }
                done = std::max(done, walk.count);
                if (walk.endCountsZero) {
                    stretches_.push_back(Stretch{walk.endHeader + 4, 2, Stretch::Kind::zeroCount,
                                                 static_cast<std::uint32_t>(w), 0});
                }
            }
        }
    }
    // The signatures lie among the headers of track 0: a list of their own,
    // so that on a sound file both lists come in file order as made.
    for (std::size_t index = 0; index < plan_.roads.size(); ++index) {
        const std::int64_t data = plan_.roads[index].signatureData;
        if (data >= 0 && fileOf(data) >= 0) {
            signatures_.push_back(Stretch{fileOf(data), kSignatureBytes, Stretch::Kind::signature,
                                          static_cast<std::uint32_t>(index), 0});
        }
    }
    const auto byEnd = [](const Stretch& a, const Stretch& b) {
        return a.offset + a.bytes < b.offset + b.bytes;
    };
    for (std::vector<Stretch>* list : {&stretches_, &signatures_}) {
        if (!std::is_sorted(list->begin(), list->end(), byEnd)) {
            std::stable_sort(list->begin(), list->end(), byEnd);
        }
    }
    writeStarts_.reserve(plan_.writes.size());
    for (const PutWrite& write : plan_.writes) {
        writeStarts_.push_back(fileOf(write.offset));
    }
}

bool Copy::readOld(std::int64_t start, std::int64_t length, std::uint8_t* dest) {
    if (source_) {
        return source_(start, dest, static_cast<std::size_t>(length)) == length;
    }
    // The piece in spans that lie in a row in what the reader reads.
    for (std::int64_t done = 0; done < length;) {
        std::int64_t run = 0;
        const std::int64_t from = readerOffsetOf(image_, start + done, &run);
        const std::int32_t count = static_cast<std::int32_t>(std::min(run, length - done));
        if (from < 0 || image_.readAt(from, dest + done, count) != count) {
            return false;
        }
        done += count;
    }
    return true;
}

const std::uint8_t* Copy::newBytes(std::int64_t offset, std::int64_t count) {
    const int now = current_;
    const int before = 1 - current_;
    if (offset >= start_[now]) {
        return pieces_[now].data() + (offset - start_[now]);
    }
    if (offset + count <= start_[now]) {
        return pieces_[before].data() + (offset - start_[before]);
    }
    const std::int64_t head = start_[now] - offset;
    std::memcpy(straddle_, pieces_[before].data() + (offset - start_[before]),
                static_cast<std::size_t>(head));
    std::memcpy(straddle_ + head, pieces_[now].data(), static_cast<std::size_t>(count - head));
    return straddle_;
}

bool Copy::differs(PutPart part, int image) {
    result_.outcome = PutCopy::readsBackOtherwise;
    result_.finding.numbers.code = PutRefusalCode::readsBackOtherwise;
    result_.finding.numbers.part = part;
    result_.finding.numbers.otherImage = image;
    return false;
}

bool Copy::fileDiffers(PutPart part, const LayoutEntry& entry, int image, DiskKind kind) {
    result_.finding.otherName = entry.name;
    result_.finding.numbers.otherKind = kind;
    return differs(part, image);
}

bool Copy::overlay(std::int64_t start, std::int64_t end, std::uint8_t* piece) {
    const std::vector<PutWrite>& writes = plan_.writes;
    while (overlaid_ < writes.size() &&
           writeStarts_[overlaid_] + writes[overlaid_].bytes <= start) {
        ++overlaid_;
    }
    for (std::size_t k = overlaid_; k < writes.size() && writeStarts_[k] < end; ++k) {
        const PutWrite& write = writes[k];
        const std::int64_t first = std::max(start, writeStarts_[k]);
        const std::int64_t last = std::min(end, writeStarts_[k] + write.bytes);
        if (first >= last) {
            continue;
        }
        const std::uint8_t* data =
            plan_.data[write.file].data() + write.from + (first - writeStarts_[k]);
        const std::size_t length = static_cast<std::size_t>(last - first);
        // Over a sector of a file not put, only the bytes it holds already.
        if (write.touchesOther && std::memcmp(piece + (first - start), data, length) != 0) {
            const auto read =
                std::find_if(plan_.others.begin(), plan_.others.end(), [&](const PutRead& other) {
                    return other.offset < write.offset + write.bytes &&
                           write.offset < other.offset + other.bytes;
                });
            if (read != plan_.others.end()) {
                const PutRoadImage& road = plan_.roads[static_cast<std::size_t>(read->image)];
                return fileDiffers(
                    PutPart::otherFile, *read->entry, read->image,
                    road.signature != nullptr ? road.signature->kind : DiskKind::unrecognised);
            }
        }
        std::memcpy(piece + (first - start), data, length);
    }
    return true;
}

bool Copy::stretchStands(const Stretch& stretch) {
    const std::uint8_t* now = newBytes(stretch.offset, stretch.bytes);
    std::uint8_t was[kTableBytes];
    switch (stretch.kind) {
        case Stretch::Kind::imageHeader: {
            const PutRoadImage& road = plan_.roads[stretch.index];
            putLe32(was, static_cast<std::uint32_t>(road.diskSize));
            for (int t = 0; t < D88Image::kTrackSlots; ++t) {
                putLe32(was + 4 + 4 * t, static_cast<std::uint32_t>(road.trackOffsets[t]));
            }
            return std::memcmp(was, now, static_cast<std::size_t>(kTableBytes)) == 0 ||
                   differs(PutPart::imageHeader, static_cast<int>(stretch.index));
        }
        case Stretch::Kind::record: {
            const PutHeader& header = plan_.headers[stretch.index];
            const bool stands = std::memcmp(header.id, now, 4) == 0 &&
                                (now[4] | now[5] << 8) == header.sectorCount &&
                                (now[14] | now[15] << 8) == header.dataSize;
            if (stands) {
                return true;
            }
            const PutWalk& walk = plan_.walks[stretch.walk];
            result_.finding.numbers.track = walk.track;
            std::memcpy(result_.finding.numbers.id, header.id, 4);
            return differs(PutPart::record, walk.image);
        }
        case Stretch::Kind::zeroCount: {
            const PutWalk& walk = plan_.walks[stretch.index];
            result_.finding.numbers.track = walk.track;
            return (now[0] == 0 && now[1] == 0) || differs(PutPart::walkEnd, walk.image);
        }
        case Stretch::Kind::signature:
            return std::memcmp(plan_.roads[stretch.index].signatureBytes, now, kSignatureBytes) ==
                       0 ||
                   differs(PutPart::signature, static_cast<int>(stretch.index));
    }
    return true;
}

bool Copy::readBack(std::int64_t end) {
    // Every sector of every place holds its file's bytes...
    const std::vector<PutWrite>& writes = plan_.writes;
    for (; readBackTo_ < writes.size() &&
           writeStarts_[readBackTo_] + writes[readBackTo_].bytes <= end;
         ++readBackTo_) {
        const PutWrite& write = writes[readBackTo_];
        const std::uint8_t* data = plan_.data[write.file].data() + write.from;
        if (std::memcmp(newBytes(writeStarts_[readBackTo_], write.bytes), data,
                        static_cast<std::size_t>(write.bytes)) != 0) {
            const PutPlace& place = plan_.places[write.place];
            return fileDiffers(PutPart::filePut, *place.entry, place.image, place.kind);
        }
    }
    // ...and every stretch the road finds its way by stands as it stood.
    for (; stretchesTo_ < stretches_.size() &&
           stretches_[stretchesTo_].offset + stretches_[stretchesTo_].bytes <= end;
         ++stretchesTo_) {
        if (!stretchStands(stretches_[stretchesTo_])) {
            return false;
        }
    }
    for (; signaturesTo_ < signatures_.size() &&
           signatures_[signaturesTo_].offset + signatures_[signaturesTo_].bytes <= end;
         ++signaturesTo_) {
        if (!stretchStands(signatures_[signaturesTo_])) {
            return false;
        }
    }
    return true;
}

PutCopyResult Copy::run() {
    gatherStretches();
    const std::int64_t size = image_.fileBytes();
    for (std::vector<std::uint8_t>& piece : pieces_) {
        piece.resize(
            static_cast<std::size_t>(std::min(kPieceBytes, std::max<std::int64_t>(size, 1))));
    }
    for (std::int64_t start = 0; start < size;) {
        const std::int64_t length = std::min<std::int64_t>(kPieceBytes, size - start);
        current_ = 1 - current_;
        std::uint8_t* piece = pieces_[current_].data();
        start_[current_] = start;
        if (!readOld(start, length, piece)) {
            result_.outcome = PutCopy::shrank;
            return result_;
        }
        if (!overlay(start, start + length, piece)) {
            return result_;
        }
        if (!sink_(piece, static_cast<std::size_t>(length))) {
            result_.outcome = PutCopy::sinkRefused;
            return result_;
        }
        start += length;
        if (!readBack(start)) {
            return result_;
        }
    }
    return result_;
}

}  // namespace

PutCopyResult writePut(D88Image& image, const PutPlan& plan, const PutSink& sink,
                       const PutSource& source) {
    return Copy(image, plan, sink, source).run();
}
