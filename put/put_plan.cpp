#include "put/put_plan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "disks/road.h"
#include "disks/run_break.h"
#include "image/d88_format.h"
#include "image/raw_2d.h"
#include "put/run_places.h"
#include "words/words_text.h"

namespace {

std::string addressText(const SectorAddress& at) {
    char text[kSectorAddressTextBytes];
    formatSectorAddress(at, text, sizeof text);
    return text;
}

std::string number(std::int64_t value) { return std::to_string(value); }

// Every layout entry is made of 256-byte (N 1) sectors, so no chunk of a
// run, and no write, is longer than that.
constexpr std::int64_t kLongestWrite = 256;

// The first of the writes (sorted by offset) that may reach `offset` or
// beyond: none that starts a whole chunk earlier can.
std::vector<PutWrite>::const_iterator firstReaching(const std::vector<PutWrite>& writes,
                                                    std::int64_t offset) {
    return std::lower_bound(
        writes.begin(), writes.end(), offset - (kLongestWrite - 1),
        [](const PutWrite& write, std::int64_t from) { return write.offset < from; });
}

// What d88cut's road reads of one track of one image: the record headers
// of the walk up to the last record a lookup there found, or, where a
// lookup failed, of the whole walk and of the record that ended it.
struct TrackNeed {
    std::int64_t lastHeader = -1;  // header offset of the furthest record found
    bool whole = false;            // a lookup walked to the walk's end
    std::int64_t endHeader = -1;   // the record a failed walk ended at, if any
};

// A record of a track's walk, as the first pass listed it.
struct KeptRecord {
    std::int64_t header;  // where its header starts in the file
    std::uint8_t c, h, r, n;
};

// Where a track's list lies among the kept records; begin -1: not kept.
struct KeptList {
    std::int64_t begin = -1;
    std::int64_t count = 0;
    bool complete = false;
};

// Records kept from the first pass for the header checks, so that a sound
// file is walked once; past this many (a hostile file's long walks) the
// tracks left are listed again.
constexpr std::size_t kKeptRecords = 1 << 17;

struct ImageRoad {
    bool selected = false;
    const DiskSignature* signature = nullptr;
    std::int64_t signatureData = -1;  // where the sector's data starts, when it gave 256 bytes
    std::array<TrackNeed, D88Image::kTrackSlots> tracks;
    std::array<KeptList, D88Image::kTrackSlots> kept;
};

class Planner {
public:
    Planner(D88Image& image, std::vector<PutFile> files, const PutOptions& options)
        : image_(image), files_(std::move(files)), options_(options) {}

    PutPlan plan();

private:
    void refuse(PutRefusalCode code, std::size_t file, const std::string& text);
    void checkNames();
    void walkRoad();
    // Lists a track of the current image for the header checks, unless its
    // list is kept already or there is no more room.
    void keepTrack(const ImageRoad& road, int track);
    // Notes what a run walked on the image's tracks, and refuses at once a
    // walk whose headers are more than can be checked.
    void noteRun(ImageRoad& road, std::size_t image, const RunPlaces& run);
    void noteTrack(ImageRoad& road, std::size_t image, int track);
    static bool checkable(const KeptRecord* begin, const KeptRecord* end, bool complete,
                          const TrackNeed& need);
    void refuseUnchecked(std::size_t image, int track);
    void addPlace(std::size_t file, int imageIndex, DiskKind kind, const LayoutEntry& entry,
                  const RunPlaces& run);
    void checkOverlaps();
    void checkHeaders();
    // Refuses every write over the `length` bytes from `start`; `what`
    // says whose header they are, asked only when one does.
    template <typename What>
    void checkHeader(std::int64_t start, std::int64_t length, const What& what);
    void checkSignatures();
    // The bytes a write puts at file offset `offset` (inside it).
    std::uint8_t byteOf(const PutWrite& write, std::int64_t offset) const {
        return plan_
            .data[write.file][static_cast<std::size_t>(write.from + (offset - write.offset))];
    }
    std::string fileName(std::size_t file) const { return files_[file].name; }
    std::string where(const PutWrite& write) const {
        return addressText(write.at) + " of image " + number(plan_.places[write.place].image);
    }

    D88Image& image_;
    std::vector<PutFile> files_;
    const PutOptions& options_;
    PutPlan plan_;
    std::vector<const LayoutEntry*> entries_;  // each file's entry, nullptr when refused
    std::vector<DiskKind> kinds_;
    std::vector<ImageRoad> roads_;
    std::vector<KeptRecord> keptRecords_;
    bool keptFull_ = false;
    std::size_t listedImage_ = 0;  // the image whose tracks are being listed
    // A walk too long to check: nothing can be put, and the work stops.
    bool unchecked_ = false;
    TrackRecords records_;
};

void Planner::refuse(PutRefusalCode code, std::size_t file, const std::string& text) {
    for (const PutRefusal& earlier : plan_.refusals) {
        if (earlier.file == file && earlier.code == code) {
            return;  // one line a file for each kind of refusal is enough
        }
    }
    plan_.refusals.push_back(PutRefusal{code, file, text});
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
            refuse(PutRefusalCode::notAnEntry, i,
                   file.shownPath + ": \"" + readablePathText(file.name) +
                       "\" is no file of disk A, B or C");
            continue;
        }
        bool twice = false;
        for (std::size_t j = 0; j < i && !twice; ++j) {
            if (files_[j].name == file.name) {
                refuse(PutRefusalCode::givenTwice, i,
                       file.shownPath + ": " + file.name + " is given twice (first as " +
                           files_[j].shownPath + ")");
                twice = true;
            }
        }
        if (twice) {
            continue;
        }
        const std::int64_t size = file.size;
        if (size < 0 || size > entry->size) {
            refuse(PutRefusalCode::tooLarge, i,
                   file.shownPath + ": " +
                       (size < 0 ? "more than " + number(entry->size) : number(size)) +
                       " bytes, but " + file.name + " holds " + number(entry->size));
            continue;
        }
        if (size < entry->size && !options_.pad) {
            refuse(PutRefusalCode::tooSmall, i,
                   file.shownPath + ": " + number(size) + " bytes, but " + file.name + " holds " +
                       number(entry->size));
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

void Planner::keepTrack(const ImageRoad& road, int track) {
    if (!keptFull_ && road.kept[static_cast<std::size_t>(track)].begin < 0) {
        static_cast<void>(records_.list(image_, track));  // the list observer keeps it
    }
}

void Planner::refuseUnchecked(std::size_t image, int track) {
    refuse(PutRefusalCode::unplaced, kEveryFile,
           "image " + number(static_cast<std::int64_t>(image)) + ": the walk through track " +
               std::to_string(track) + " passes more than " + number(kMaxListedRecords) +
               " records, too many to check");
    unchecked_ = true;
}

bool Planner::checkable(const KeptRecord* begin, const KeptRecord* end, bool complete,
                        const TrackNeed& need) {
    // Walk offsets only grow, so a list that ends before the furthest
    // record found was cut off.
    return complete || (!need.whole && begin != end && (end - 1)->header >= need.lastHeader);
}

void Planner::noteTrack(ImageRoad& road, std::size_t image, int track) {
    keepTrack(road, track);
    const KeptList& kept = road.kept[static_cast<std::size_t>(track)];
    if (kept.begin >= 0) {
        const KeptRecord* begin = keptRecords_.data() + kept.begin;
        if (!checkable(begin, begin + kept.count, kept.complete,
                       road.tracks[static_cast<std::size_t>(track)])) {
            refuseUnchecked(image, track);
        }
    }
}

void Planner::noteRun(ImageRoad& road, std::size_t image, const RunPlaces& run) {
    for (const ChunkPlace& chunk : run.chunks) {
        TrackNeed& need = road.tracks[static_cast<std::size_t>(chunk.at.track)];
        need.lastHeader = std::max(need.lastHeader, chunk.headerOffset);
        noteTrack(road, image, chunk.at.track);
    }
    const RunStop& stop = run.stop;
    if (stop.reason == RunStopReason::none || stop.recordOffset < 0 || stop.at.track < 0 ||
        stop.at.track >= D88Image::kTrackSlots) {
        return;  // no walk was made for the chunk that broke
    }
    TrackNeed& need = road.tracks[static_cast<std::size_t>(stop.at.track)];
    if (stop.sectorFound) {
        need.lastHeader = std::max(need.lastHeader, stop.recordOffset);
    } else {
        need.whole = true;
        need.endHeader = std::max(need.endHeader, stop.recordOffset);
    }
    noteTrack(road, image, stop.at.track);
}

void Planner::addPlace(std::size_t file, int imageIndex, DiskKind kind, const LayoutEntry& entry,
                       const RunPlaces& run) {
    const std::size_t place = plan_.places.size();
    plan_.places.push_back(PutPlace{file, imageIndex, kind, &entry,
                                    static_cast<std::int32_t>(entry.size - files_[file].size)});
    std::vector<PutWrite> own;
    std::int32_t from = 0;
    for (const ChunkPlace& chunk : run.chunks) {
        own.push_back(PutWrite{readerDataOffset(chunk), chunk.bytes, from, file, place, chunk.at});
        from += chunk.bytes;
    }
    // Two sectors of one run whose data overlap in the file: a byte of the
    // file would be written twice, and d88cut would read one of them back
    // changed.
    std::sort(own.begin(), own.end(),
              [](const PutWrite& a, const PutWrite& b) { return a.offset < b.offset; });
    for (std::size_t k = 1; k < own.size(); ++k) {
        if (own[k].offset < own[k - 1].offset + own[k - 1].bytes) {
            refuse(PutRefusalCode::writtenTwice, file,
                   files_[file].shownPath + ": in image " + number(imageIndex) + ", " + entry.name +
                       "'s sectors " + addressText(own[k - 1].at) + " and " +
                       addressText(own[k].at) + " share bytes (from offset " +
                       number(own[k].offset) + "): a byte of the file would be written twice");
            return;
        }
    }
    plan_.writes.insert(plan_.writes.end(), own.begin(), own.end());
}

void Planner::walkRoad() {
    const int count = image_.imageCount();
    roads_.assign(static_cast<std::size_t>(count), ImageRoad());
    std::uint8_t sector[kSignatureSectorBytes];
    // A track's walk is the same each time it is listed: its first list
    // is kept, while there is room.
    records_.onList([this](int track, const TrackRecords::List& list) {
        KeptList& kept = roads_[listedImage_].kept[static_cast<std::size_t>(track)];
        const std::size_t length = static_cast<std::size_t>(list.end - list.begin);
        if (kept.begin >= 0) {
            return;
        }
        if (keptRecords_.size() + length > kKeptRecords) {
            keptFull_ = true;  // the tracks left are listed in the header checks
            return;
        }
        kept.begin = static_cast<std::int64_t>(keptRecords_.size());
        kept.count = static_cast<std::int64_t>(length);
        kept.complete = list.complete;
        for (const SectorHeader* record = list.begin; record != list.end; ++record) {
            keptRecords_.push_back(KeptRecord{record->dataOffset - d88format::kSectorHeaderBytes,
                                              record->c, record->h, record->r, record->n});
        }
    });
    for (const RoadImage& stop : Road(image_, sector)) {
        const int index = stop.index;
        listedImage_ = static_cast<std::size_t>(index);
        ImageRoad& road = roads_[static_cast<std::size_t>(index)];
        const Recognition& recognition = stop.recognition;
        records_.forget();
        if (!recognition.selected) {
            continue;
        }
        road.selected = true;
        road.signature = recognition.signature;
        const RunPlaces signature = placeRun(image_, kSignatureSector, kSignatureSectorBytes);
        noteRun(road, static_cast<std::size_t>(index), signature);
        if (unchecked_) {
            return;
        }
        if (signature.delivered == kSignatureSectorBytes) {
            road.signatureData = readerDataOffset(signature.chunks.front());
        }
        if (road.signature == nullptr || road.signature->layout == nullptr) {
            continue;
        }
        for (const LayoutEntry& layoutEntry : tableEntries(road.signature->layout)) {
            const LayoutEntry* entry = &layoutEntry;
            const RunPlaces run = placeRun(image_, layoutStart(*entry), entry->size);
            noteRun(road, static_cast<std::size_t>(index), run);
            if (unchecked_) {
                return;
            }
            for (std::size_t file = 0; file < files_.size(); ++file) {
                if (entries_[file] != entry) {
                    continue;
                }
                if (run.stop.reason != RunStopReason::none) {
                    char why[kRunBreakTextBytes];
                    formatRunBreak(runBreakOf(run.stop), why, sizeof why);
                    refuse(PutRefusalCode::runBreaks, file,
                           files_[file].shownPath + ": " + entry->name + " is damaged in image " +
                               number(index) + ": " + why);
                } else {
                    addPlace(file, index, road.signature->kind, *entry, run);
                }
            }
        }
    }
    records_.onList(nullptr);
    for (std::size_t file = 0; file < files_.size(); ++file) {
        if (entries_[file] == nullptr) {
            continue;
        }
        const bool onSomeImage = std::any_of(roads_.begin(), roads_.end(), [&](const ImageRoad& r) {
            return r.signature != nullptr && r.signature->kind == kinds_[file];
        });
        if (!onSomeImage) {
            refuse(PutRefusalCode::noSuchDisk, file,
                   files_[file].shownPath + ": no image is " + kindName(kinds_[file]) +
                       ", which holds " + files_[file].name);
        }
    }
}

void Planner::checkOverlaps() {
    std::vector<PutWrite>& writes = plan_.writes;
    std::sort(writes.begin(), writes.end(), [](const PutWrite& a, const PutWrite& b) {
        if (a.offset != b.offset) {
            return a.offset < b.offset;
        }
        if (a.file != b.file) {
            return a.file < b.file;
        }
        if (a.from != b.from) {
            return a.from < b.from;
        }
        return a.bytes < b.bytes;
    });
    // The same bytes of the same file to the same place, from two images
    // that share their tracks (a header whose disk size is 0 is found
    // again and again): one write.
    writes.erase(std::unique(writes.begin(), writes.end(),
                             [](const PutWrite& a, const PutWrite& b) {
                                 return a.offset == b.offset && a.file == b.file &&
                                        a.from == b.from && a.bytes == b.bytes;
                             }),
                 writes.end());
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
            const std::int64_t end =
                std::min(earlier.offset + earlier.bytes, write.offset + write.bytes);
            std::int64_t at = write.offset;
            while (at < end && byteOf(earlier, at) == byteOf(write, at)) {
                ++at;
            }
            if (at == end) {
                continue;
            }
            const std::string text = earlier.file == write.file
                                         ? fileName(write.file) + " would go to " + where(earlier) +
                                               " and to " + where(write) +
                                               ", which share bytes, with different bytes for them"
                                         : fileName(earlier.file) + " and " + fileName(write.file) +
                                               " would write different bytes to " + where(write) +
                                               " (from offset " + number(at) + ")";
            refuse(PutRefusalCode::differs, write.file, files_[write.file].shownPath + ": " + text);
            if (earlier.file != write.file) {
                refuse(PutRefusalCode::differs, earlier.file,
                       files_[earlier.file].shownPath + ": " + text);
            }
            break;
        }
        open.push_back(k);
    }
}

template <typename What>
void Planner::checkHeader(std::int64_t start, std::int64_t length, const What& what) {
    const std::vector<PutWrite>& writes = plan_.writes;
    for (auto k = firstReaching(writes, start); k != writes.end() && k->offset < start + length;
         ++k) {
        if (k->offset + k->bytes <= start) {
            continue;
        }
        const std::int64_t at = std::max(start, k->offset);
        refuse(PutRefusalCode::overHeader, k->file,
               files_[k->file].shownPath + ": " + files_[k->file].name + "'s sector " + where(*k) +
                   " lies over " + what() + " (offset " + number(at) + ")");
    }
}

void Planner::checkHeaders() {
    if (plan_.writes.empty()) {
        return;
    }
    const std::int64_t fileSize = image_.fileSize();
    for (int index = 0; index < image_.imageCount(); ++index) {
        const std::int64_t offset = image_.imageOffset(index);
        checkHeader(offset, std::min<std::int64_t>(D88Image::kHeaderBytes, fileSize - offset),
                    [&] { return "the header of image " + number(index); });
    }
    std::vector<KeptRecord> listed;  // a track listed again, when it was not kept
    for (std::size_t index = 0; index < roads_.size(); ++index) {
        const ImageRoad& road = roads_[index];
        if (!road.selected) {
            continue;
        }
        bool selected = false;
        for (int track = 0; track < D88Image::kTrackSlots; ++track) {
            const TrackNeed& need = road.tracks[static_cast<std::size_t>(track)];
            if (need.lastHeader < 0 && !need.whole) {
                continue;
            }
            const KeptList& kept = road.kept[static_cast<std::size_t>(track)];
            const KeptRecord* begin = nullptr;
            const KeptRecord* end = nullptr;
            bool complete = false;
            if (kept.begin >= 0) {
                begin = keptRecords_.data() + kept.begin;
                end = begin + kept.count;
                complete = kept.complete;
            } else {
                if (!selected) {
                    selected = image_.selectImage(static_cast<int>(index));
                    records_.forget();
                    if (!selected) {
                        break;  // the file shrank since the first pass
                    }
                }
                const TrackRecords::List list = records_.list(image_, track);
                listed.clear();
                for (const SectorHeader* record = list.begin; record != list.end; ++record) {
                    listed.push_back(KeptRecord{record->dataOffset - d88format::kSectorHeaderBytes,
                                                record->c, record->h, record->r, record->n});
                }
                begin = listed.data();
                end = begin + listed.size();
                complete = list.complete;
            }
            const auto onTrack = [&] {
                return " on track " + std::to_string(track) + " of image " +
                       number(static_cast<std::int64_t>(index));
            };
            std::int64_t reached = -1;
            for (const KeptRecord* record = begin; record != end; ++record) {
                if (!need.whole && record->header > need.lastHeader) {
                    break;
                }
                checkHeader(record->header, d88format::kSectorHeaderBytes, [&] {
                    char id[64];
                    formatSectorId(record->c, record->h, record->r, record->n, id, sizeof id);
                    return std::string("the header of record ") + id + onTrack();
                });
                reached = record->header;
            }
            // Walk offsets only grow, so a list that stops before the
            // furthest record found was cut off.
            if ((need.whole && !complete) || reached < need.lastHeader) {
                refuseUnchecked(index, track);
                return;
            }
            if (need.endHeader >= 0) {
                checkHeader(need.endHeader,
                            std::min<std::int64_t>(d88format::kSectorHeaderBytes,
                                                   fileSize - need.endHeader),
                            [&] {
                                return "the header at which the walk through track " +
                                       std::to_string(track) + " of image " +
                                       number(static_cast<std::int64_t>(index)) + " ends";
                            });
            }
        }
    }
}

void Planner::checkSignatures() {
    const std::vector<PutWrite>& writes = plan_.writes;
    for (std::size_t index = 0; index < roads_.size(); ++index) {
        const ImageRoad& road = roads_[index];
        if (road.signatureData < 0) {
            continue;
        }
        const std::int64_t start = road.signatureData;
        std::uint8_t sector[kSignatureSectorBytes] = {};
        if (image_.readAt(start, sector, kSignatureBytes) != kSignatureBytes) {
            continue;
        }
        const PutWrite* changer = nullptr;
        for (auto k = firstReaching(writes, start);
             k != writes.end() && k->offset < start + kSignatureBytes; ++k) {
            for (std::int64_t at = std::max(start, k->offset);
                 at < std::min(start + kSignatureBytes, k->offset + k->bytes); ++at) {
                const std::uint8_t now = byteOf(*k, at);
                if (sector[at - start] != now) {
                    sector[at - start] = now;
                    changer = &*k;
                }
            }
        }
        if (changer == nullptr || recognise(kSignatureSectorBytes, sector) == road.signature) {
            continue;
        }
        const std::string image = "image " + number(static_cast<std::int64_t>(index));
        refuse(PutRefusalCode::changesSignature, changer->file,
               files_[changer->file].shownPath + ": " + files_[changer->file].name +
                   (road.signature != nullptr
                        ? " would change the signature \"" + std::string(road.signature->tag) +
                              "\" by which d88cut recognises " + image + " as " +
                              kindName(road.signature->kind)
                        : " would make " + image + " carry a disk's signature"));
    }
}

PutPlan Planner::plan() {
    checkNames();
    walkRoad();
    if (!unchecked_) {
        checkOverlaps();
        checkHeaders();
    }
    if (!unchecked_) {
        checkSignatures();
    }
    std::stable_sort(plan_.refusals.begin(), plan_.refusals.end(),
                     [](const PutRefusal& a, const PutRefusal& b) { return a.file < b.file; });
    std::stable_sort(plan_.places.begin(), plan_.places.end(),
                     [](const PutPlace& a, const PutPlace& b) { return a.file < b.file; });
    return std::move(plan_);
}

}  // namespace

PutPlan planPut(D88Image& image, std::vector<PutFile> files, const PutOptions& options) {
    return Planner(image, std::move(files), options).plan();
}

std::string placeLine(const PutPlace& place, bool dryRun) {
    std::string line = std::string(dryRun ? "would put " : "put ") + place.entry->name +
                       " into image " + number(place.image) + ", " + kindName(place.kind) +
                       ", at " + addressText(layoutStart(*place.entry)) + ": " +
                       number(place.entry->size) + " bytes";
    if (place.zeros > 0) {
        line += " (the last " + number(place.zeros) + " of them zeros)";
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

}  // namespace

bool writePut(D88Image& image, const PutPlan& plan, const PutSink& sink, bool* shrank) {
    *shrank = false;
    constexpr std::int64_t kPieceBytes = 64 * 1024;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(kPieceBytes));
    const std::int64_t size = image.fileBytes();
    for (std::int64_t start = 0; start < size;) {
        const std::int64_t length = std::min(kPieceBytes, size - start);
        // The piece in spans that lie in a row in what the reader reads,
        // each read and given the writes that fall in it.
        for (std::int64_t done = 0; done < length;) {
            std::int64_t run = 0;
            const std::int64_t from = readerOffsetOf(image, start + done, &run);
            const std::int32_t count = static_cast<std::int32_t>(std::min(run, length - done));
            std::uint8_t* dest = piece.data() + done;
            if (from < 0 || image.readAt(from, dest, count) != count) {
                *shrank = true;
                return false;
            }
            const std::int64_t end = from + count;
            for (auto k = firstReaching(plan.writes, from);
                 k != plan.writes.end() && k->offset < end; ++k) {
                const std::int64_t first = std::max(from, k->offset);
                const std::int64_t last = std::min(end, k->offset + k->bytes);
                if (first < last) {
                    std::memcpy(dest + (first - from),
                                plan.data[k->file].data() + k->from + (first - k->offset),
                                static_cast<std::size_t>(last - first));
                }
            }
            done += count;
        }
        if (!sink(piece.data(), static_cast<std::size_t>(length))) {
            return false;
        }
        start += length;
    }
    return true;
}
