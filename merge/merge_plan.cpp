#include "merge/merge_plan.h"

#include <cstring>
#include <memory>

#include "disks/recognition.h"
#include "disks/road.h"
#include "image/d88_format.h"
#include "image/raw_2d.h"

namespace merge {

namespace {

constexpr std::int32_t kRecordHeaderBytes = d88format::kSectorHeaderBytes;
static_assert(kTracks == raw2d::kTracks && kSectorsPerTrack == raw2d::kSectorsPerTrack &&
                  kSectorBytes == raw2d::kSectorBytes,
              "the disks of the set are 2D disks, as a raw dump is");

// A sector's bytes, hashed before they are compared with each set of bytes
// other copies gave, so that each comparison costs a word: FNV-1a over its
// 256 bytes eight at a time, in the host's order (the hash never leaves
// the run). Equal hashes are compared byte for byte.
std::uint64_t hashOf(const std::uint8_t* bytes) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (std::int32_t i = 0; i < kSectorBytes; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        hash = (hash ^ word) * 0x100000001B3u;
    }
    return hash ^ (hash >> 29);
}

// A record of which no copy gives the sector whole: the more of its bytes
// the file holds the better, and of records read in full one that only
// carries a deleted mark (its bytes were read, from a sector marked deleted)
// beats one the controller reported an error for.
std::int32_t rankOf(const CopySector& read) {
    int kind = 0;
    if (read.got == kSectorBytes) {
        const bool deletedOnly = read.status == 0x00 || read.status == 0x10;
        kind = deletedOnly ? 2 : 1;
    }
    return static_cast<std::int32_t>(read.got) * 4 + kind;
}

}  // namespace

CopySector readSectorByLookup(D88Image& image, int index, std::uint8_t* data) {
    CopySector read;
    ChunkPlace place{};
    RunStop stop;
    std::int64_t headerOffset = -1;
    std::int32_t bytes = 0;
    if (image.locateRun(sectorAddress(index), kSectorBytes, &place, 1, &stop) == 1) {
        headerOffset = place.headerOffset;
        bytes = kSectorBytes;
    } else if (stop.sectorFound) {
        headerOffset = stop.recordOffset;
        bytes = stop.got;
        read.reason = BreakReason::sectorShort;
        read.cutByFileEnd = stop.reason == RunStopReason::fileEnded;
    } else {
        const RunBreak why = runBreakOf(stop);
        read.reason = why.reason;
        read.cutByFileEnd = why.cutByFileEnd;
        return read;
    }
    std::uint8_t record[kRecordHeaderBytes + kSectorBytes];
    const std::int32_t got = image.readAt(headerOffset, record, kRecordHeaderBytes + bytes);
    if (got < kRecordHeaderBytes) {
        // The file no longer holds the record the walk found (it changed
        // while it was read): as good as a sector the file ends before.
        read.reason = BreakReason::sectorMissing;
        read.cutByFileEnd = true;
        return read;
    }
    if (got < kRecordHeaderBytes + bytes) {
        bytes = got - kRecordHeaderBytes;
        read.reason = BreakReason::sectorShort;
        read.cutByFileEnd = true;
    }
    read.status = record[d88format::kStatusOffset];
    read.deleted = record[d88format::kDeletedOffset];
    read.density = record[d88format::kDensityOffset];
    read.got = static_cast<std::uint16_t>(bytes);
    std::memcpy(data, record + kRecordHeaderBytes, static_cast<std::size_t>(bytes));
    if (bytes < kSectorBytes) {
        read.holding = Holding::cut;
    } else if (read.status == 0x00 && read.deleted == 0x00) {
        read.holding = Holding::whole;
        read.reason = BreakReason::none;
    } else {
        read.holding = Holding::marked;
        read.reason = BreakReason::none;
    }
    return read;
}

namespace {

// A found record's read: its marks, and as many of its bytes as it has (up
// to 256) and the file holds, from `dataOffset` on.
CopySector readRecord(D88Image& image, const SectorHeader& record, std::uint8_t* data) {
    CopySector read;
    read.status = record.status;
    read.deleted = record.deleted;
    read.density = record.density;
    const std::int32_t wanted = record.dataSize < kSectorBytes ? record.dataSize : kSectorBytes;
    const std::int32_t got = wanted > 0 ? image.readAt(record.dataOffset, data, wanted) : 0;
    read.got = static_cast<std::uint16_t>(got);
    if (got < kSectorBytes) {
        read.holding = Holding::cut;
        read.reason = BreakReason::sectorShort;
        read.cutByFileEnd = got < wanted;
    } else {
        read.holding =
            read.status == 0x00 && read.deleted == 0x00 ? Holding::whole : Holding::marked;
    }
    return read;
}

}  // namespace

void readTrack(D88Image& image, int track, CopySector* reads, std::uint8_t* data) {
    SectorHeader records[kListedRecords];
    RunStop end;
    const std::int32_t listed = image.listSectors(track, records, kListedRecords, &end);
    const bool walkedToItsEnd = end.reason != RunStopReason::none;
    // Each sector's record: the first of the walk with its ID.
    std::int32_t first[kSectorsPerTrack];
    for (std::int32_t& at : first) {
        at = -1;
    }
    const SectorAddress id = sectorAddress(track * kSectorsPerTrack);
    for (std::int32_t i = 0; i < listed && walkedToItsEnd; ++i) {
        const SectorHeader& record = records[i];
        if (record.c == id.c && record.h == id.h && record.n == id.n && record.r >= 1 &&
            record.r <= kSectorsPerTrack && first[record.r - 1] < 0) {
            first[record.r - 1] = i;
        }
    }
    for (int r = 0; r < kSectorsPerTrack; ++r) {
        std::uint8_t* bytes = data + r * kSectorBytes;
        if (!walkedToItsEnd) {
            // A walk longer than any real track's: each sector as the
            // lookup finds it, the walk memo bounding the walks.
            reads[r] = readSectorByLookup(image, track * kSectorsPerTrack + r, bytes);
        } else if (first[r] >= 0) {
            reads[r] = readRecord(image, records[first[r]], bytes);
        } else {
            // The lookup walks the same records and ends where the listing did.
            const RunBreak why = runBreakOf(end);
            reads[r] = CopySector{};
            reads[r].reason = why.reason;
            reads[r].cutByFileEnd = why.cutByFileEnd;
        }
    }
}

namespace {

// The bytes of one record of the merged image: its header and its data.
std::int32_t recordBytes(const MergedDisk& disk, int index) {
    const MergedSector& sector = disk.sector(index);
    if (sector.outcome == Outcome::absent) {
        return 0;
    }
    const std::int32_t data =
        sector.isWhole() ? kSectorBytes
                         : disk.copySector(static_cast<std::size_t>(sector.from), index).got;
    return kRecordHeaderBytes + data;
}

std::int32_t trackBytes(const MergedDisk& disk, int track) {
    std::int32_t bytes = 0;
    for (int r = 0; r < kSectorsPerTrack; ++r) {
        bytes += recordBytes(disk, track * kSectorsPerTrack + r);
    }
    return bytes;
}

// The merged image of one disk into `image` (imageBytes(disk) bytes): the
// image of a 2D disk as a dump's is composed (raw_2d.h), each sector as the
// merge decided it: whole, kept as the best copy has it (its marks, its
// density, the bytes there are), or absent.
void composeImage(const MergedDisk& disk, std::uint8_t* image) {
    raw2d::composeDisk(
        [&disk](int track, int r) {
            const int index = track * kSectorsPerTrack + r;
            const MergedSector& sector = disk.sector(index);
            raw2d::SectorRecord record;
            if (sector.outcome == Outcome::absent) {
                return record;
            }
            record.data = disk.bytes(index);
            if (!sector.isWhole()) {
                const CopySector& read =
                    disk.copySector(static_cast<std::size_t>(sector.from), index);
                record.bytes = read.got;
                record.density = read.density;
                record.deleted = read.deleted;
                record.status = read.status;
            }
            return record;
        },
        image);
}

}  // namespace

SectorAddress sectorAddress(int index) {
    return setSectorAddress(index / kSectorsPerTrack, index % kSectorsPerTrack + 1);
}

int sectorIndex(const SectorAddress& at) {
    if (at.track < 0 || at.track >= kTracks || at.c != at.track / 2 || at.h != at.track % 2 ||
        at.r < 1 || at.r > kSectorsPerTrack || at.n != 1) {
        return -1;
    }
    return at.track * kSectorsPerTrack + at.r - 1;
}

MergedDisk::MergedDisk(DiskKind kind)
    : kind_(kind), setsOf_(kSectors, -1), best_(kSectors), sectors_(kSectors) {}

const MergedDisk::BytesSet& MergedDisk::setOf(int index, std::int32_t ordinal,
                                              std::size_t* number) const {
    std::int32_t at = setsOf_[static_cast<std::size_t>(index)];
    for (std::int32_t k = 0; k < ordinal; ++k) {
        at = sets_[static_cast<std::size_t>(at)].next;
    }
    if (number != nullptr) {
        *number = static_cast<std::size_t>(at);
    }
    return sets_[static_cast<std::size_t>(at)];
}

const std::uint8_t* MergedDisk::bytes(int index) const {
    const MergedSector& sector = this->sector(index);
    if (sector.outcome == Outcome::absent) {
        return nullptr;
    }
    const std::size_t i = static_cast<std::size_t>(index);
    if (!sector.isWhole()) {
        return keptPool_.data() + best_[i].at;
    }
    const std::int32_t set = copySector(static_cast<std::size_t>(sector.from), index).bytesSet;
    std::size_t number = 0;
    setOf(index, set, &number);
    return pool_.data() + number * kSectorBytes;
}

bool MergedDisk::filesWhole() const {
    for (const MergedFile& file : files_) {
        if (!file.whole()) {
            return false;
        }
    }
    return true;
}

int MergedDisk::sectorsNotWhole() const {
    int count = 0;
    for (const MergedSector& sector : sectors_) {
        count += sector.isWhole() ? 0 : 1;
    }
    return count;
}

bool MergedDisk::trackAbsent(int track) const {
    if (track < 0 || track >= kTracks) {
        return true;
    }
    for (int r = 0; r < kSectorsPerTrack; ++r) {
        if (sector(track * kSectorsPerTrack + r).outcome != Outcome::absent) {
            return false;
        }
    }
    return true;
}

void MergedDisk::addCopy(D88Image& image, const CopyRef& ref) {
    const std::int32_t copy = static_cast<std::int32_t>(copies_.size());
    copies_.push_back(ref);
    reads_.resize(reads_.size() + kSectors);
    if (copy == 0) {
        // Room for the first copy's sets at once: most copies add none.
        sets_.reserve(static_cast<std::size_t>(kSectors));
        pool_.reserve(static_cast<std::size_t>(kSectors) * kSectorBytes);
    }
    CopySector reads[kSectorsPerTrack];
    std::uint8_t data[kSectorsPerTrack * kSectorBytes];
    for (int track = 0; track < kTracks; ++track) {
        readTrack(image, track, reads, data);
        for (int r = 0; r < kSectorsPerTrack; ++r) {
            std::uint8_t* bytes = data + r * kSectorBytes;
            // What the record lacks stands as zeros, as a run leaves it.
            std::memset(bytes + reads[r].got, 0,
                        static_cast<std::size_t>(kSectorBytes - reads[r].got));
            take(copy, track * kSectorsPerTrack + r, reads[r], bytes);
        }
    }
}

void MergedDisk::take(std::int32_t copy, int index, CopySector read, const std::uint8_t* data) {
    const std::size_t i = static_cast<std::size_t>(index);
    if (read.holding == Holding::whole) {
        const std::uint64_t hash = hashOf(data);
        std::int32_t last = -1;
        std::int32_t ordinal = 0;
        for (std::int32_t at = setsOf_[i]; at >= 0 && read.bytesSet < 0;
             at = sets_[static_cast<std::size_t>(at)].next, ++ordinal) {
            BytesSet& set = sets_[static_cast<std::size_t>(at)];
            if (set.hash == hash &&
                std::memcmp(pool_.data() + static_cast<std::size_t>(at) * kSectorBytes, data,
                            static_cast<std::size_t>(kSectorBytes)) == 0) {
                ++set.count;
                read.bytesSet = ordinal;
            }
            last = at;
        }
        if (read.bytesSet < 0) {
            const std::int32_t number = static_cast<std::int32_t>(sets_.size());
            read.bytesSet = ordinal;
            sets_.push_back({hash, 1, copy, -1});
            pool_.insert(pool_.end(), data, data + kSectorBytes);
            if (last < 0) {
                setsOf_[i] = number;
            } else {
                sets_[static_cast<std::size_t>(last)].next = number;
            }
        }
    } else if (read.holding != Holding::missing) {
        Best& best = best_[i];
        const std::int32_t rank = rankOf(read);
        if (rank > best.rank) {
            if (best.copy < 0) {
                best.at = keptPool_.size();
                keptPool_.resize(keptPool_.size() + static_cast<std::size_t>(kSectorBytes));
            }
            best.copy = copy;
            best.rank = rank;
            std::memcpy(keptPool_.data() + best.at, data, static_cast<std::size_t>(kSectorBytes));
        }
    }
    reads_[static_cast<std::size_t>(copy) * kSectors + i] = read;
}

void MergedDisk::decide() {
    for (int index = 0; index < kSectors; ++index) {
        const std::size_t i = static_cast<std::size_t>(index);
        MergedSector& sector = sectors_[i];
        std::int32_t whole = 0;
        std::int32_t sets = 0;
        const BytesSet* most = nullptr;
        for (std::int32_t at = setsOf_[i]; at >= 0; at = sets_[static_cast<std::size_t>(at)].next) {
            const BytesSet& set = sets_[static_cast<std::size_t>(at)];
            whole += set.count;
            ++sets;
            most = most == nullptr || set.count > most->count ? &set : most;
        }
        sector.whole = whole;
        if (whole > 0) {
            // The chain stands in the order the sets' first copies came, so
            // that its first set is the first whole copy's.
            const BytesSet& firstSet = sets_[static_cast<std::size_t>(setsOf_[i])];
            const bool decided = 2 * most->count > whole;
            const BytesSet& chosen = decided ? *most : firstSet;
            sector.outcome = sets == 1 ? Outcome::agreed
                             : decided ? Outcome::majority
                                       : Outcome::conflict;
            sector.from = chosen.first;
            sector.winners = chosen.count;
        } else if (best_[i].copy >= 0) {
            sector.outcome = Outcome::kept;
            sector.from = best_[i].copy;
        } else {
            sector.outcome = Outcome::absent;
        }
    }
}

void MergedDisk::judgeFiles() {
    // d88cut's run of each file over the merged image, as the reader reads
    // the image composed above: a track without records is absent, a
    // sector without a record missing, a record with fewer bytes than the
    // run takes from it short.
    const Geometry geometry;
    for (const LayoutEntry& entry : tableEntries(layoutOf(kind_))) {
        MergedFile file;
        file.entry = &entry;
        SectorAddress at = layoutStart(entry);
        while (file.delivered < entry.size) {
            const std::int32_t rest = entry.size - file.delivered;
            const std::int32_t chunk = rest < kSectorBytes ? rest : kSectorBytes;
            const int index = sectorIndex(at);
            RunBreak& stop = file.stop;
            stop.at = at;
            stop.wanted = chunk;
            if (index < 0 || sectors_[static_cast<std::size_t>(index)].outcome == Outcome::absent) {
                stop.reason =
                    trackAbsent(at.track) ? BreakReason::trackAbsent : BreakReason::sectorMissing;
                break;
            }
            const MergedSector& sector = sectors_[static_cast<std::size_t>(index)];
            if (!sector.isWhole()) {
                const CopySector& read = copySector(static_cast<std::size_t>(sector.from), index);
                if (read.got < chunk) {
                    stop.reason = BreakReason::sectorShort;
                    stop.got = read.got;
                    stop.dataSize = read.got;
                    break;
                }
                if (read.status != 0 || read.deleted != 0) {
                    file.marked.push_back({at, read.status, read.deleted});
                }
            }
            file.delivered += chunk;
            at = nextSectorAddress(at, geometry);
        }
        if (file.delivered == entry.size) {
            file.stop = RunBreak{};
            file.verdict = file.marked.empty() ? Verdict::complete : Verdict::marked;
        } else if (file.delivered == 0) {
            file.verdict = Verdict::notWritten;
        } else {
            file.verdict = Verdict::cutShort;
            file.zeroBytes = entry.size - file.delivered - file.stop.got;
        }
        files_.push_back(file);
    }
}

MergedDisk& MergePlan::diskOf(DiskKind kind) {
    int order = 0;
    while (order < kCutKindCount && kCutKinds[order] != kind) {
        ++order;
    }
    std::size_t at = 0;
    while (at < disks_.size()) {
        if (disks_[at].kind() == kind) {
            return disks_[at];
        }
        int other = 0;
        while (other < kCutKindCount && kCutKinds[other] != disks_[at].kind()) {
            ++other;
        }
        if (other > order) {
            break;
        }
        ++at;
    }
    return *disks_.insert(disks_.begin() + static_cast<std::ptrdiff_t>(at), MergedDisk(kind));
}

void MergePlan::addFile(D88Image& image, std::size_t file) {
    const int count = image.imageCount();
    if (count == 0) {
        NotMerged note;
        note.file = file;
        notMerged_.push_back(note);
        return;
    }
    std::uint8_t signature[kSignatureSectorBytes];
    for (const RoadImage& reached : Road(image, signature)) {
        NotMerged note;
        note.file = file;
        note.image = reached.index;
        note.lastImage = reached.index;
        // A header the chain of disk sizes comes back to is the same copy.
        const std::int64_t offset = image.imageOffset(reached.index);
        for (int earlier = 0; earlier < reached.index && note.sameAs < 0; ++earlier) {
            note.sameAs = image.imageOffset(earlier) == offset ? earlier : -1;
        }
        if (note.sameAs >= 0) {
            // A chain that comes back comes back again and again: its
            // repeats are one note.
            NotMerged* last = notMerged_.empty() ? nullptr : &notMerged_.back();
            if (last != nullptr && last->file == file && last->reason == NotMergedReason::repeat &&
                last->lastImage == reached.index - 1) {
                last->lastImage = reached.index;
                continue;
            }
            note.reason = NotMergedReason::repeat;
        } else if (!reached.recognition.selected) {
            note.reason = NotMergedReason::headerUnreadable;
        } else if (reached.recognition.signature == nullptr) {
            note.reason = NotMergedReason::unrecognised;
            if (reached.recognition.delivered < kSignatureSectorBytes) {
                RunStop stop;
                std::uint8_t sector[kSignatureSectorBytes];
                static_cast<void>(
                    image.readRun(kSignatureSector, sector, kSignatureSectorBytes, &stop));
                note.signature = runBreakOf(stop);
            }
        } else if (reached.recognition.signature->layout == nullptr) {
            note.reason = NotMergedReason::userDisk;
        } else {
            diskOf(reached.recognition.signature->kind).addCopy(image, {file, reached.index});
            continue;
        }
        notMerged_.push_back(note);
    }
    // The reader indexes a file's first 64 images, as d88cut does; where the
    // chain of disk sizes goes on to another header past them, those images
    // are not merged either.
    if (count == D88Image::kMaxImages && image.selectImage(count - 1)) {
        const std::int64_t next = image.baseOffset() + image.diskSize();
        for (int i = 0; i < count; ++i) {
            if (image.imageOffset(i) == next) {
                return;  // it leads back to an image already met
            }
        }
        if (next >= 0 && next <= 0x7FFFFFFF && next + D88Image::kHeaderBytes <= image.fileSize()) {
            NotMerged note;
            note.file = file;
            note.reason = NotMergedReason::pastLimit;
            note.offset = next;
            notMerged_.push_back(note);
        }
    }
}

void MergePlan::finish() {
    for (MergedDisk& disk : disks_) {
        disk.decide();
        disk.judgeFiles();
    }
}

std::int32_t imageBytes(const MergedDisk& disk) {
    std::int32_t bytes = d88format::kHeaderBytes;
    for (int track = 0; track < kTracks; ++track) {
        bytes += trackBytes(disk, track);
    }
    return bytes;
}

bool writeD88(const std::vector<const MergedDisk*>& disks, const MergeSink& sink) {
    // Not cleared first: the composition writes every byte.
    const std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[raw2d::kImageBytes]);
    for (const MergedDisk* disk : disks) {
        composeImage(*disk, image.get());
        if (!sink(image.get(), static_cast<std::size_t>(imageBytes(*disk)))) {
            return false;
        }
    }
    return true;
}

bool fitsDump(const MergedDisk& disk) { return disk.sectorsNotWhole() == 0; }

bool writeDump(const MergedDisk& disk, const MergeSink& sink) {
    std::vector<std::uint8_t> dump(static_cast<std::size_t>(raw2d::kFileBytes), 0);
    for (int index = 0; index < kSectors; ++index) {
        const std::uint8_t* bytes = disk.bytes(index);
        if (bytes != nullptr && disk.sector(index).isWhole()) {
            std::memcpy(dump.data() + static_cast<std::size_t>(index) * kSectorBytes, bytes,
                        static_cast<std::size_t>(kSectorBytes));
        }
    }
    return sink(dump.data(), dump.size());
}

}  // namespace merge
