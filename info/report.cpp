#include "info/report.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <utility>

#include "disks/road.h"
#include "image/d88_format.h"
#include "info/output.h"
#include "info/set_summary.h"
#include "words/words.h"

namespace {

// One track's walk at a time lands here, as the reader lists it: up to
// kWalkLimit records, allocated once.
std::vector<SectorHeader>& recordBuffer() {
    static std::vector<SectorHeader> records(static_cast<std::size_t>(kWalkLimit));
    return records;
}

// The sector kinds of oddity, in flag bit order.
constexpr OddityCode kSectorCodes[] = {
    OddityCode::sectorSize,   OddityCode::sectorOutsideRange, OddityCode::sectorDeleted,
    OddityCode::sectorStatus, OddityCode::sectorDuplicate,    OddityCode::sectorCut,
};
constexpr int kSectorCodeCount = sizeof kSectorCodes / sizeof kSectorCodes[0];

KeptSector keep(const SectorHeader& s) {
    KeptSector k;
    k.c = s.c;
    k.h = s.h;
    k.r = s.r;
    k.n = s.n;
    k.sectorCount = s.sectorCount;
    k.dataSize = s.dataSize;
    k.density = s.density;
    k.deleted = s.deleted;
    k.status = s.status;
    return k;
}

// An ID as one number, to compare and to hash.
constexpr std::uint32_t idOf(std::uint32_t c, std::uint32_t h, std::uint32_t r, std::uint32_t n) {
    return c << 24 | h << 16 | r << 8 | n;
}

// Values with how often each occurs, in the order first met: at most
// kTallyValues of them, so that a linear search is cheap.
using Counts = std::vector<std::pair<std::int64_t, std::int64_t>>;

void countValue(Counts& values, std::int64_t& other, std::int64_t value, std::int64_t times) {
    for (auto& [known, count] : values) {
        if (known == value) {
            count += times;
            return;
        }
    }
    if (static_cast<int>(values.size()) < kTallyValues) {
        values.emplace_back(value, times);
    } else {
        other += times;
    }
}

Tally makeTally(Counts values, std::int64_t other) {
    Tally tally;
    std::sort(values.begin(), values.end());
    for (const auto& [value, count] : values) {
        tally.values.push_back({value, count});
    }
    std::stable_sort(
        tally.values.begin(), tally.values.end(),
        [](const Tally::Value& a, const Tally::Value& b) { return a.count > b.count; });
    tally.otherCount = other;
    return tally;
}

// The IDs seen so far in one walk, to find duplicates: open addressing
// over twice as many slots as a walk has records, cleared in O(1) by a
// new generation per walk.
class IdSet {
public:
    IdSet() : slots_(kSlots) {}
    void clear() {
        if (++generation_ == 0) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            generation_ = 1;
        }
    }
    // False when the ID was there already.
    bool insert(std::uint32_t id) {
        std::uint32_t at = (id * 2654435761u) >> (32 - kBits);
        for (;;) {
            Slot& slot = slots_[at];
            if (slot.generation != generation_) {
                slot = {id, generation_};
                return true;
            }
            if (slot.id == id) {
                return false;
            }
            at = (at + 1) & (kSlots - 1);
        }
    }

private:
    static constexpr int kBits = 13;
    static constexpr std::uint32_t kSlots = 1u << kBits;
    static_assert(kSlots >= 2 * static_cast<std::uint32_t>(kWalkLimit), "half full at most");
    struct Slot {
        std::uint32_t id = 0;
        std::uint32_t generation = 0;
    };
    std::vector<Slot> slots_;
    std::uint32_t generation_ = 0;
};

// The tracks of an image, as a set of track indexes.
using TrackSet = std::array<bool, D88Image::kTrackSlots>;

// What one walk from one place in the file found, whichever track of the
// image started it: a walk depends only on where it starts, so tracks that
// start at the same byte (a header's 164 slots all pointing at one record)
// are walked once. R outside 1..16 is flagged here for every walk and made
// an oddity only on a disk d88cut cuts.
struct WalkSummary {
    int firstTrack = 0;  // the image's first track to start here
    // Its first kPictureRecords records, flags set (R outside 1..16 too).
    std::vector<KeptSector> kept;
    std::int32_t records = 0;
    bool pastLimit = false;
    bool endsEarly = false;
    bool fileEnds = false;  // the walk ran into the end of the file
    bool countsDiffer = false;
    struct Places {
        std::int64_t count = 0;
        std::vector<std::pair<std::int32_t, KeptSector>> first;  // position, record
    };
    std::array<Places, kSectorCodeCount> odd;
    Counts sizes;
    std::int64_t otherSizes = 0;
    // The records a lookup of a layout run finds (the first with their ID)
    // that carry a non-zero status or a deleted mark, for the verdicts on
    // files. A run asks N 1 and, on track t, C t / 2 and H t % 2, so only
    // the IDs of the image's tracks that start here are kept: at most 256
    // a track whatever the walk's length.
    struct Mark {
        std::uint32_t id = 0;
        std::uint8_t status = 0;
        std::uint8_t deleted = 0;
    };
    std::vector<Mark> marks;
};

// A record's flags, all but kFlagDuplicate, which needs the walk.
unsigned recordFlags(const SectorHeader& s, std::int64_t fileBytes) {
    unsigned flags = 0;
    if (s.dataSize != sizeCodeBytes(s.n)) {
        flags |= kFlagSize;
    }
    if (!isUsualSectorNumber(s.r)) {
        flags |= kFlagRange;
    }
    // Status 0x10 is the deleted mark as the dumping tools record it, not
    // a read error.
    if (isDeletedMark(s.deleted, s.status)) {
        flags |= kFlagDeleted;
    }
    if (isErrorStatus(s.status)) {
        flags |= kFlagStatus;
    }
    if (s.dataOffset + s.dataSize > fileBytes) {
        flags |= kFlagCut;
    }
    if (s.density == kSingleDensity) {
        flags |= kFlagSingleDensity;
    }
    return flags;
}

// A lookup of a layout run may find this record: the ID a run asks on one
// of the tracks that start the walk.
bool askedByARun(const SectorHeader& s, const TrackSet& askers) {
    const int track = 2 * s.c + s.h;
    return s.n == 1 && s.h <= 1 && track < D88Image::kTrackSlots &&
           askers[static_cast<std::size_t>(track)];
}

// Counts the record's oddities under their kinds, keeping the first places.
void notePlaces(WalkSummary& walk, std::int32_t position, const KeptSector& k) {
    for (int bit = 0; (k.flags & kOddFlags) != 0 && bit < kSectorCodeCount; ++bit) {
        if ((k.flags & (1u << bit)) != 0) {
            WalkSummary::Places& places = walk.odd[static_cast<std::size_t>(bit)];
            ++places.count;
            if (places.first.size() < static_cast<std::size_t>(kShownPerKind)) {
                places.first.emplace_back(position, k);
            }
        }
    }
}

// How the reader says the walk ended: by a record's own count, at a record
// counting 0, at the end of the file, or not before the room for
// kWalkLimit records ran out.
void noteWalkEnd(WalkSummary& walk, std::int32_t count, const RunStop& end) {
    walk.records = count;
    walk.pastLimit = end.reason == RunStopReason::none;
    walk.fileEnds = end.reason == RunStopReason::fileEnded;
    walk.endsEarly = count > 0 && !walk.pastLimit && end.reason != RunStopReason::walkEnded;
}

// Walks the track (of the image of `header`, which passes the checks)
// once, keeping its first records and counting what is odd.
WalkSummary summariseWalk(D88Image& image, const ImageHeader& header, int trackIndex,
                          std::int64_t fileBytes, const TrackSet& askers) {
    WalkSummary walk;
    walk.firstTrack = trackIndex;
    RunStop end;
    const std::int32_t count =
        image.listSectors(header, trackIndex, recordBuffer().data(), kWalkLimit, &end);
    noteWalkEnd(walk, count, end);
    if (count == 0) {
        return walk;
    }
    const std::vector<SectorHeader>& records = recordBuffer();
    walk.kept.reserve(static_cast<std::size_t>(std::min<std::int32_t>(count, kPictureRecords)));
    static IdSet seen;
    seen.clear();
    // Data sizes mostly repeat: counted in runs of one value.
    std::int64_t runSize = records[0].dataSize;
    std::int64_t runLength = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const SectorHeader& s = records[static_cast<std::size_t>(i)];
        walk.countsDiffer = walk.countsDiffer || s.sectorCount != records[0].sectorCount;
        KeptSector k = keep(s);
        k.flags = static_cast<std::uint8_t>(recordFlags(s, fileBytes));
        if (!seen.insert(idOf(s.c, s.h, s.r, s.n))) {
            k.flags |= kFlagDuplicate;
        } else if ((s.status != 0 || s.deleted != 0) && askedByARun(s, askers)) {
            walk.marks.push_back({idOf(s.c, s.h, s.r, s.n), s.status, s.deleted});
        }
        notePlaces(walk, i, k);
        if (s.dataSize != runSize) {
            countValue(walk.sizes, walk.otherSizes, runSize, runLength);
            runSize = s.dataSize;
            runLength = 0;
        }
        ++runLength;
        if (i < kPictureRecords) {
            walk.kept.push_back(k);
        }
    }
    countValue(walk.sizes, walk.otherSizes, runSize, runLength);
    // In value order, the order an image's tally takes them in.
    std::sort(walk.sizes.begin(), walk.sizes.end());
    // By ID, to be looked up (each ID is there once: the first record that
    // carries it).
    std::sort(walk.marks.begin(), walk.marks.end(),
              [](const WalkSummary::Mark& a, const WalkSummary::Mark& b) { return a.id < b.id; });
    return walk;
}

// What the sector map shows of track `index` from its walk's records: the
// record a lookup of d88cut finds for sector R (the first with C index / 2,
// H index % 2, that R and N 1) in R's cell, every other record as an extra.
TrackPicture pictureOf(const WalkSummary& walk, int index) {
    TrackPicture picture;
    bool taken[kLastUsualSector] = {};
    for (const KeptSector& s : walk.kept) {
        const bool looked = carriesId(s, setSectorAddress(index, s.r));
        if (isUsualSectorNumber(s.r) && looked && !taken[s.r - 1]) {
            taken[s.r - 1] = true;
            const std::int64_t expected = sizeCodeBytes(s.n);
            picture.slots[s.r - 1] =
                (s.flags & kFlagCut) != 0 || (expected > 0 && s.dataSize < expected)
                    ? SlotState::shortData
                : (s.flags & kFlagStatus) != 0  ? SlotState::status
                : (s.flags & kFlagDeleted) != 0 ? SlotState::deleted
                                                : SlotState::complete;
            continue;
        }
        if (picture.extras < TrackPicture::kExtrasKept && !isUsualSectorNumber(s.r)) {
            picture.extrasOutsideR =
                static_cast<std::uint8_t>(picture.extrasOutsideR | (1u << picture.extras));
        }
        ++picture.extras;
    }
    picture.unseen = walk.records - static_cast<std::int32_t>(walk.kept.size());
    return picture;
}

// An image's oddities as they are found: each kind keeps its first
// kShownPerKind lines and counts the rest. A whole track odd as the track
// before it was (the tracks come in index order) joins that track's line,
// so that a dump cut short after track 17 says its tracks past the end in
// one line, not in one a track.
class OddityList {
public:
    explicit OddityList(ImageReport& report) : report_(report) {}

    void add(const Oddity& odd) { add(odd, 1); }

    // One place shown (if the kind has room) standing for `times` found.
    void add(const Oddity& odd, std::int64_t times) {
        const std::size_t slot = static_cast<std::size_t>(odd.code);
        counts_[slot] += times;
        const bool wholeTrack = odd.track >= 0 && odd.c < 0;
        const int last = lastLine_[slot];
        if (wholeTrack && times == 1 && last >= 0) {
            ShownOddity& line = report_.oddities[static_cast<std::size_t>(last)];
            if (line.lastTrack + 1 == odd.track && sameTrackOddity(line.odd, odd)) {
                line.lastTrack = odd.track;
                ++shown_[slot];
                return;
            }
        }
        if (lines_[slot] < kShownPerKind) {
            ++lines_[slot];
            ++shown_[slot];
            lastLine_[slot] = static_cast<int>(report_.oddities.size());
            report_.oddities.push_back({odd, wholeTrack ? odd.track : -1});
        } else {
            lastLine_[slot] = -1;  // a later track follows one not shown
        }
    }
    void addUnshown(OddityCode code, std::int64_t times) {
        counts_[static_cast<std::size_t>(code)] += times;
    }
    bool full(OddityCode code) const {
        return lines_[static_cast<std::size_t>(code)] >= kShownPerKind;
    }

    void finish() {
        for (int code = 0; code < kOddityCodeCount; ++code) {
            const std::size_t slot = static_cast<std::size_t>(code);
            if (counts_[slot] > 0) {
                report_.oddityCounts.push_back(
                    {static_cast<OddityCode>(code), counts_[slot], shown_[slot]});
            }
        }
    }

private:
    ImageReport& report_;
    std::array<std::int64_t, kOddityCodeCount> counts_{};
    std::array<int, kOddityCodeCount> lines_{};  // lines shown
    std::array<int, kOddityCodeCount> shown_{};  // places those lines stand for
    // The kind's last line, while a next track may still join it.
    std::array<int, kOddityCodeCount> lastLine_ = filledWith(-1);

    static std::array<int, kOddityCodeCount> filledWith(int value) {
        std::array<int, kOddityCodeCount> slots{};
        slots.fill(value);
        return slots;
    }
};

Oddity imageOddity(OddityCode code, std::int64_t value = 0, std::int64_t second = 0) {
    Oddity odd;
    odd.code = code;
    odd.value = value;
    odd.second = second;
    return odd;
}

Oddity trackOddity(OddityCode code, int track, std::int64_t value = 0, std::int64_t second = 0,
                   bool flag = false) {
    Oddity odd = imageOddity(code, value, second);
    odd.track = track;
    odd.flag = flag;
    return odd;
}

// The field of the record a sector kind is about (for a deleted mark,
// the status too, which may be what says it).
Oddity keptOddity(OddityCode code, int track, std::int32_t position, const KeptSector& s) {
    const std::int64_t value = code == OddityCode::sectorSize      ? s.dataSize
                               : code == OddityCode::sectorDeleted ? s.deleted
                               : code == OddityCode::sectorStatus  ? s.status
                                                                   : 0;
    Oddity odd = sectorOddity(code, track, position, s.c, s.h, s.r, s.n, value);
    if (code == OddityCode::sectorDeleted) {
        odd.second = s.status;
    }
    return odd;
}

// One file of the image's layout read as d88cut reads it, one readRun of
// its size from its start, but in pieces of a track each: a run is its
// sectors one after the other, so the pieces deliver what the one run
// delivers and stop where it stops, and each is read right after its
// track's walk, while the reader's block still holds the track.
struct EntryRun {
    EntryReport* report = nullptr;
    SectorAddress at = {0, 0, 0, 0, 0};  // where the next piece starts
    std::uint8_t* bytes = nullptr;       // the file as d88cut writes it
    bool finished = false;
    RunStop stop;
};

void readPiece(D88Image& image, const ImageHeader& header, EntryRun& run) {
    const std::int32_t size = run.report->entry->size;
    const std::int32_t left = size - run.report->delivered;
    // The sectors up to where the run steps to the next track (a run that
    // starts past the last sector number never meets it and stays).
    const std::int64_t unit = sizeCodeBytes(run.at.n);
    std::int64_t piece = left;
    if (unit > 0 && run.at.r <= kSetGeometry.lastSector) {
        piece = std::min<std::int64_t>(left, (kSetGeometry.lastSector - run.at.r + 1) * unit);
    }
    RunStop stop;
    const std::int32_t got =
        image.readRun(header, kSetGeometry, run.at, run.bytes + run.report->delivered,
                      static_cast<std::int32_t>(piece), &stop);
    run.report->delivered += got;
    if (got < piece || run.report->delivered >= size) {
        run.finished = true;
        run.stop = stop;
    } else {
        run.at = stop.at;  // where a longer run goes on
    }
}

// What the run of a file comes to, once it is read.
void finishEntry(EntryRun& run) {
    EntryReport& e = *run.report;
    const std::int32_t size = e.entry->size;
    e.written = e.delivered > 0;
    e.verdict = !e.written           ? Verdict::notWritten
                : e.delivered < size ? Verdict::cutShort
                                     : Verdict::complete;
    if (e.delivered < size) {
        e.stop = runBreakOf(run.stop);
        if (e.written) {
            e.zeroBytes = size - e.delivered - e.stop.got;
        }
    }
}

// The bytes an image claims in the file: its disk size, and its header
// whatever the disk size says.
std::int64_t imageExtent(std::int32_t diskSize) {
    return std::max<std::int64_t>(D88Image::kHeaderBytes, diskSize > 0 ? diskSize : 0);
}

// One file's examination, image by image; see examineFile.
class FileExamination {
public:
    FileExamination(D88Image& image, const ExamineOptions& options, ReportWriter& writer,
                    SetSummary& set)
        : image_(image), options_(options), writer_(writer), set_(set) {}
    // Whatever a writer threw, no checksum is still being computed on the
    // images' bytes when they go.
    ~FileExamination() { digests_.waitFor(lastTicket_); }
    FileExamination(const FileExamination&) = delete;
    FileExamination& operator=(const FileExamination&) = delete;

    void run(const std::string& path, std::int64_t fileBytes);

    // For the image being examined.
    D88Image& image() { return image_; }
    const ExamineOptions& options() const { return options_; }
    const FileHead& head() const { return head_; }
    // The track that first listed the records of the walk from `start`
    // with that flag for R outside 1..16 (image -1: none yet); a track
    // that lists them takes the place.
    TrackReport::Reference& listedBy(std::int64_t start, bool rangeMatters) {
        return listedBy_[{start, rangeMatters}];
    }
    std::int64_t& listingRoomLeft() { return listingRoom_; }
    // Room for the bytes of the image's files as d88cut writes them: zeros
    // where the checksums are asked for, so that the bytes past a broken
    // run are what d88cut fills in.
    std::uint8_t* entryBytes(std::size_t size);
    DigestQueue& digests() { return digests_; }

private:
    void makeHead(const std::string& path, std::int64_t fileBytes);
    void accountForBytes(const std::vector<std::pair<std::int64_t, std::int32_t>>& images);
    void examine(const RoadImage& reached, const std::uint8_t* sector);
    // Writes the images waiting whose checksums are done; with `all`, every
    // one, waiting for them.
    void writeWaiting(bool all);
    void writeOldest();

    D88Image& image_;
    const ExamineOptions& options_;
    ReportWriter& writer_;
    SetSummary& set_;
    FileHead head_;
    std::vector<std::vector<int>> repeats_;  // by index: the later indexes of its header
    std::map<std::pair<std::int64_t, bool>, TrackReport::Reference> listedBy_;
    std::int64_t listingRoom_ = 0;
    // An image is written once its checksums are computed, which happens
    // while the next images are examined: up to kInFlight images wait, each
    // in a place of its own with its files' bytes.
    static constexpr int kInFlight = 8;
    struct InFlight {
        ImageReport report;
        std::vector<std::uint8_t> bytes;
        std::uint64_t ticket = 0;
    };
    std::array<InFlight, kInFlight> inFlight_;
    int oldest_ = 0;  // the place of the first image waiting
    int waiting_ = 0;
    int examined_ = 0;  // the place of the image being examined
    static constexpr int kSubmitEvery = 4;
    int unsubmitted_ = 0;  // images whose checksums are queued but not yet handed over
    DigestQueue& digests_ = digestQueue();
    std::uint64_t lastTicket_ = 0;
};

// One image's examination, as d88cut reaches it on its road.
class ImageExamination {
public:
    ImageExamination(FileExamination& file, ImageReport& report)
        : file_(file), image_(file.image()), report_(report), odd_(report) {}

    // Returns the ticket of the image's last checksum (0: none).
    std::uint64_t run(const RoadImage& reached, const std::uint8_t* sector);

private:
    bool readHeader(const RoadImage& reached);
    void startEntries();
    void examineTracks();
    void examineTrack(int t);
    WalkSummary& walkAt(std::int64_t start, int t);
    void listRecords(TrackReport& track, const WalkSummary& walk, std::int64_t start);
    void noteTrackOddities(int t, const WalkSummary& walk);
    void noteSectorOddities(int t, const WalkSummary& walk);
    void readPieces(int t);
    void markEntry(EntryReport& entry) const;
    void readSignature(const std::uint8_t* sector);
    std::uint64_t finishEntries();

    FileExamination& file_;
    D88Image& image_;
    // The image's header as d88cut's road recognised it: every read goes
    // through it, with the set's geometry.
    const ImageHeader* header_ = nullptr;
    ImageReport& report_;
    OddityList odd_;
    bool rangeMatters_ = false;
    std::map<std::int64_t, WalkSummary> walks_;  // this image's walks by where they start
    Counts perTrack_;
    Counts sizes_;
    std::int64_t otherPerTrack_ = 0;
    std::int64_t otherSizes_ = 0;
    std::vector<EntryRun> runs_;
};

std::uint64_t ImageExamination::run(const RoadImage& reached, const std::uint8_t* sector) {
    if (!readHeader(reached)) {
        odd_.add(imageOddity(OddityCode::headerUnreadable));
        odd_.finish();
        return 0;
    }
    startEntries();
    examineTracks();
    odd_.finish();
    readSignature(sector);
    return finishEntries();
}

// The header as the reader loaded it, the recognition exactly as d88cut
// makes it on its road, and what is odd about the header.
bool ImageExamination::readHeader(const RoadImage& reached) {
    const Recognition& recognition = reached.recognition;
    header_ = &reached.header();
    if (!recognition.selected) {
        return false;
    }
    report_.nameBytes = header_->name;
    report_.writeProtect = header_->writeProtect;
    report_.media = header_->media;
    report_.diskSize = header_->diskSize;
    const std::int64_t held = file_.head().fileBytes - report_.offset;
    const std::int64_t size = report_.diskSize > 0 ? report_.diskSize : 0;
    report_.bytesInFile = std::max<std::int64_t>(0, std::min(held, size));
    report_.signatureDelivered = recognition.delivered;
    report_.signature = recognition.signature;
    report_.kind =
        recognition.signature != nullptr ? recognition.signature->kind : DiskKind::unrecognised;
    rangeMatters_ = report_.cut();

    if (report_.diskSize < D88Image::kHeaderBytes) {
        odd_.add(imageOddity(OddityCode::diskSizeSmall, report_.diskSize, D88Image::kHeaderBytes));
    }
    if (report_.bytesInFile < size) {
        odd_.add(imageOddity(OddityCode::imageCutShort, size - report_.bytesInFile));
    }
    if (!isUsualWriteProtect(report_.writeProtect)) {
        odd_.add(imageOddity(OddityCode::writeProtectUnusual, report_.writeProtect));
    }
    if (mediaOf(report_.media) == Media::unknown) {
        odd_.add(imageOddity(OddityCode::mediaUnknown, report_.media));
    }
    return true;
}

void ImageExamination::startEntries() {
    if (!report_.cut()) {
        return;
    }
    std::size_t total = 0;
    for (const LayoutEntry& entry : tableEntries(report_.signature->layout)) {
        report_.entries.emplace_back();
        report_.entries.back().entry = &entry;
        total += static_cast<std::size_t>(entry.size > 0 ? entry.size : 0);
    }
    std::uint8_t* bytes = file_.entryBytes(total);
    runs_.resize(report_.entries.size());
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        EntryRun& run = runs_[i];
        run.report = &report_.entries[i];
        run.at = layoutStart(*run.report->entry);
        run.bytes = bytes;
        const std::int32_t size = run.report->entry->size;
        bytes += size > 0 ? size : 0;
        run.finished = size <= 0;
    }
}

// Every track in index order, and after each the pieces of d88cut's runs
// that lie on it, so that a disk whose tracks lie in index order is read
// front to back once.
void ImageExamination::examineTracks() {
    for (int t = 0; t < D88Image::kTrackSlots; ++t) {
        if (header_->trackOffset(t) != 0) {
            examineTrack(t);
        }
        readPieces(t);
    }
    readPieces(INT32_MAX);
    report_.sectorsPerTrack = makeTally(perTrack_, otherPerTrack_);
    report_.sectorSizes = makeTally(sizes_, otherSizes_);
}

void ImageExamination::examineTrack(int t) {
    TrackReport track;
    track.index = t;
    track.offset = header_->trackOffset(t);
    if (track.offset < 1 || track.offset > header_->diskSize) {
        track.state = TrackState::outsideImage;
        odd_.add(trackOddity(OddityCode::trackOutsideImage, t, track.offset, header_->diskSize));
        report_.tracks.push_back(std::move(track));
        return;
    }
    const std::int64_t start = header_->baseOffset + track.offset;
    const WalkSummary& walk = walkAt(start, t);
    if (walk.firstTrack != t) {
        odd_.add(trackOddity(OddityCode::trackShared, t, track.offset, walk.firstTrack));
    }
    if (file_.options().records) {
        listRecords(track, walk, start);
    }
    track.records = walk.records;
    track.pastWalkLimit = walk.pastLimit;
    track.endsEarly = walk.endsEarly;
    track.picture = pictureOf(walk, t);
    if (walk.records == 0 && walk.fileEnds) {
        track.state = TrackState::pastFile;
        odd_.add(trackOddity(OddityCode::trackPastFile, t, track.offset));
        report_.tracks.push_back(std::move(track));
        return;
    }
    countValue(perTrack_, otherPerTrack_, walk.records, 1);
    for (const auto& [value, count] : walk.sizes) {
        countValue(sizes_, otherSizes_, value, count);
    }
    otherSizes_ += walk.otherSizes;
    noteTrackOddities(t, walk);
    noteSectorOddities(t, walk);
    report_.tracks.push_back(std::move(track));
}

// The walk from `start`, walked when track t is the image's first to
// start there.
WalkSummary& ImageExamination::walkAt(std::int64_t start, int t) {
    const auto known = walks_.find(start);
    if (known != walks_.end()) {
        return known->second;
    }
    TrackSet askers{};
    for (int other = t; other < D88Image::kTrackSlots; ++other) {
        const std::int32_t offset = header_->trackOffset(other);
        askers[static_cast<std::size_t>(other)] =
            offset >= 1 && offset <= header_->diskSize && header_->baseOffset + offset == start;
    }
    return walks_.emplace(start, summariseWalk(image_, *header_, t, file_.head().fileBytes, askers))
        .first->second;
}

// The track's records as a listing shows them, or the earlier track of
// the file that lists the same ones, within the file's listing room.
void ImageExamination::listRecords(TrackReport& track, const WalkSummary& walk,
                                   std::int64_t start) {
    if (walk.kept.empty()) {
        return;
    }
    TrackReport::Reference& lister = file_.listedBy(start, rangeMatters_);
    if (lister.image >= 0) {
        track.sameRecordsAs = lister;
        return;
    }
    std::int64_t& room = file_.listingRoomLeft();
    const std::size_t shown = static_cast<std::size_t>(
        std::min<std::int64_t>({static_cast<std::int64_t>(walk.kept.size()), kKeptRecords, room}));
    room -= static_cast<std::int64_t>(shown);
    track.listed.assign(walk.kept.begin(), walk.kept.begin() + static_cast<std::ptrdiff_t>(shown));
    // R outside 1..16 is odd only on a disk d88cut cuts.
    for (KeptSector& s : track.listed) {
        if (!rangeMatters_) {
            s.flags = static_cast<std::uint8_t>(s.flags & ~kFlagRange);
        }
    }
    if (shown > 0) {
        lister = {report_.index, track.index};
    }
}

void ImageExamination::noteTrackOddities(int t, const WalkSummary& walk) {
    if (walk.records == 0) {
        odd_.add(trackOddity(OddityCode::trackEmpty, t));
    }
    if (walk.endsEarly) {
        odd_.add(trackOddity(OddityCode::trackEndsEarly, t, walk.records, 0, walk.fileEnds));
    }
    if (walk.countsDiffer) {
        odd_.add(trackOddity(OddityCode::trackCountsDisagree, t));
    }
    if (walk.records > kKeptRecords) {
        odd_.add(
            trackOddity(OddityCode::trackLongWalk, t, walk.records, kKeptRecords, walk.pastLimit));
    }
}

// The first places of every kind, in walk order (a record with two
// oddities gives two lines, kind by kind).
void ImageExamination::noteSectorOddities(int t, const WalkSummary& walk) {
    std::vector<std::tuple<std::int32_t, int, const KeptSector*>> first;
    for (int bit = 0; bit < kSectorCodeCount; ++bit) {
        const OddityCode code = kSectorCodes[bit];
        if (code == OddityCode::sectorOutsideRange && !rangeMatters_) {
            continue;
        }
        const WalkSummary::Places& places = walk.odd[static_cast<std::size_t>(bit)];
        for (const auto& [position, s] : places.first) {
            first.emplace_back(position, bit, &s);
        }
        odd_.addUnshown(code, places.count - static_cast<std::int64_t>(places.first.size()));
    }
    std::sort(first.begin(), first.end());
    for (const auto& [position, bit, s] : first) {
        const OddityCode code = kSectorCodes[bit];
        if (odd_.full(code)) {
            odd_.addUnshown(code, 1);
        } else {
            odd_.add(keptOddity(code, t, position, *s));
        }
    }
}

// Every run whose next piece lies on a track up to t reads it.
void ImageExamination::readPieces(int t) {
    for (EntryRun& run : runs_) {
        while (!run.finished && run.at.track <= t) {
            readPiece(image_, *header_, run);
        }
    }
}

// The marks on the sectors a file's run delivered, found in the walks of
// their tracks: a sector's record is the first of its track's walk with its
// ID. A whole file with a marked sector gets a verdict of its own.
void ImageExamination::markEntry(EntryReport& entry) const {
    const std::int64_t unit = sizeCodeBytes(1);
    SectorAddress at = layoutStart(*entry.entry);
    for (std::int64_t k = 0; k < entry.delivered / unit; ++k) {
        const auto walk = walks_.find(header_->baseOffset + header_->trackOffset(at.track));
        const bool inRange = at.c >= 0 && at.c <= 255 && at.h >= 0 && at.h <= 255 && at.r >= 0 &&
                             at.r <= 255 && at.n >= 0 && at.n <= 255;
        if (walk != walks_.end() && inRange) {
            const std::uint32_t id =
                idOf(static_cast<std::uint32_t>(at.c), static_cast<std::uint32_t>(at.h),
                     static_cast<std::uint32_t>(at.r), static_cast<std::uint32_t>(at.n));
            const std::vector<WalkSummary::Mark>& marks = walk->second.marks;
            const auto mark = std::lower_bound(
                marks.begin(), marks.end(), id,
                [](const WalkSummary::Mark& m, std::uint32_t wanted) { return m.id < wanted; });
            if (mark != marks.end() && mark->id == id) {
                entry.marked.push_back({at, mark->status, mark->deleted});
            }
        }
        at = nextSectorAddress(at, kSetGeometry);
    }
    if (entry.verdict == Verdict::complete && !entry.marked.empty()) {
        entry.verdict = Verdict::marked;
    }
}

void ImageExamination::readSignature(const std::uint8_t* sector) {
    if (report_.signatureDelivered == kSignatureSectorBytes) {
        report_.signatureStart.assign(reinterpret_cast<const char*>(sector), kSignatureBytes);
        return;
    }
    // The same read again, asking the reader why it fell short.
    std::uint8_t again[kSignatureSectorBytes];
    RunStop stop;
    static_cast<void>(image_.readRun(*header_, kSetGeometry, kSignatureSector, again,
                                     kSignatureSectorBytes, &stop));
    report_.signatureBreak = runBreakOf(stop);
}

std::uint64_t ImageExamination::finishEntries() {
    std::uint64_t ticket = 0;
    for (EntryRun& run : runs_) {
        finishEntry(run);
        markEntry(*run.report);
        if (run.report->written && file_.options().digests) {
            ticket = file_.digests().add(
                run.bytes, static_cast<std::size_t>(run.report->entry->size), &run.report->digest);
        }
    }
    return ticket;
}

std::uint8_t* FileExamination::entryBytes(std::size_t size) {
    std::vector<std::uint8_t>& bytes = inFlight_[static_cast<std::size_t>(examined_)].bytes;
    if (bytes.size() < size) {
        bytes.resize(size);
    }
    // Zeros written over the whole first: the bytes were last read by the
    // threads that hash, and writing each line whole (as memset does) costs
    // far less than the runs' copies taking them back one by one.
    if (options_.digests) {
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), 0);
    }
    return bytes.data();
}

void FileExamination::run(const std::string& path, std::int64_t fileBytes) {
    makeHead(path, fileBytes);
    listingRoom_ = listingRoom(fileBytes);
    writer_.beginFile(head_);
    std::map<std::int64_t, int> seen;  // the images examined, by where they start
    std::uint8_t sector[kSignatureSectorBytes] = {};
    for (const RoadImage& stop : Road(image_, sector)) {
        if (seen.emplace(image_.imageOffset(stop.index), stop.index).second) {
            examine(stop, sector);
        }
    }
    writeWaiting(true);
    writer_.endFile(head_);
    addFileToSet(set_, path);
}

void FileExamination::examine(const RoadImage& reached, const std::uint8_t* sector) {
    if (waiting_ == kInFlight) {
        writeOldest();
    }
    examined_ = (oldest_ + waiting_) % kInFlight;
    InFlight& place = inFlight_[static_cast<std::size_t>(examined_)];
    place.report = ImageReport{};
    place.report.index = reached.index;
    place.report.offset = image_.imageOffset(reached.index);
    place.report.repeats = repeats_[static_cast<std::size_t>(reached.index)];
    ImageExamination examination(*this, place.report);
    place.ticket = examination.run(reached, sector);
    lastTicket_ = std::max(lastTicket_, place.ticket);
    ++waiting_;
    // Waking the threads costs some microseconds each time: they are given
    // the files of a few images at once.
    if (++unsubmitted_ == kSubmitEvery) {
        unsubmitted_ = 0;
        digests_.submit();
    }
    writeWaiting(false);
}

void FileExamination::writeWaiting(bool all) {
    while (waiting_ > 0 &&
           (all || digests_.isDone(inFlight_[static_cast<std::size_t>(oldest_)].ticket))) {
        writeOldest();
    }
}

void FileExamination::writeOldest() {
    InFlight& place = inFlight_[static_cast<std::size_t>(oldest_)];
    digests_.waitFor(place.ticket);
    oldest_ = (oldest_ + 1) % kInFlight;
    --waiting_;
    writer_.image(head_, place.report);
    addImageToSet(set_, place.report);
}

// What the reader's index says of the file: its images, where each header
// comes again, and the bytes outside them.
void FileExamination::makeHead(const std::string& path, std::int64_t fileBytes) {
    head_.path = path;
    head_.fileBytes = fileBytes;
    head_.indexed = image_.imageCount();
    head_.container = image_.container();
    head_.namedContainer = image_.namedContainer();
    head_.formatReason = image_.formatReason();
    head_.raw2dNameOtherSize = image_.raw2dNameOtherSize();
    head_.dump = image_.dumpExtent();
    repeats_.assign(static_cast<std::size_t>(head_.indexed), {});
    std::map<std::int64_t, int> first;
    std::vector<std::pair<std::int64_t, std::int32_t>> images;  // offset, disk size
    for (int k = 0; k < head_.indexed; ++k) {
        const std::int64_t offset = image_.imageOffset(k);
        const auto seen = first.emplace(offset, k);
        if (!seen.second) {
            repeats_[static_cast<std::size_t>(seen.first->second)].push_back(k);
            continue;
        }
        // Each header's disk size is where the index found the next one.
        std::int32_t diskSize = 0;
        if (k + 1 < head_.indexed) {
            diskSize = static_cast<std::int32_t>(image_.imageOffset(k + 1) - offset);
        } else {
            std::uint8_t size[4];
            if (image_.readAt(offset + d88format::kDiskSizeOffset, size, 4) == 4) {
                diskSize = d88format::readLe32(size);
            }
        }
        images.emplace_back(offset, diskSize);
    }
    head_.distinct = static_cast<int>(images.size());
    accountForBytes(images);
}

// Accounts for the bytes outside the images: headers past the 64th that
// follow by the same chaining, and spans inside no image.
void FileExamination::accountForBytes(
    const std::vector<std::pair<std::int64_t, std::int32_t>>& images) {
    const std::int64_t fileBytes = head_.fileBytes;
    std::vector<std::pair<std::int64_t, std::int64_t>> covered;  // [from, to)
    std::map<std::int64_t, std::int32_t> sizeAt(images.begin(), images.end());
    for (const auto& [offset, diskSize] : images) {
        covered.emplace_back(offset, std::min(fileBytes, offset + imageExtent(diskSize)));
    }
    // The reader stops at the 64th image; the chain may go on.
    if (head_.indexed == D88Image::kMaxImages) {
        const std::int64_t last = image_.imageOffset(head_.indexed - 1);
        std::int64_t at = last + sizeAt[last];
        FileHead::PastLimit& past = head_.pastLimit;
        while (at >= 0 && at <= 0x7FFFFFFF && at + D88Image::kHeaderBytes <= fileBytes) {
            // A disk size that leads back (0 finds the last image again)
            // finds an image already examined, not one past them.
            if (sizeAt.count(at) != 0) {
                break;
            }
            if (past.count >= kPastLimitCount) {
                past.countCapped = true;
                break;
            }
            std::uint8_t size[4];
            if (image_.readAt(at + d88format::kDiskSizeOffset, size, 4) != 4) {
                break;
            }
            if (past.count == 0) {
                past.offset = at;
            }
            ++past.count;
            const std::int32_t diskSize = d88format::readLe32(size);
            covered.emplace_back(at, std::min(fileBytes, at + imageExtent(diskSize)));
            if (diskSize <= 0) {
                break;  // the chain leads back: it would find these headers again
            }
            at += diskSize;
        }
    }
    std::sort(covered.begin(), covered.end());
    std::int64_t reached = 0;
    for (const auto& [from, to] : covered) {
        if (from > reached) {
            head_.unclaimed.push_back({ByteSpan::Kind::between, reached, from - reached});
        }
        reached = std::max(reached, to);
    }
    if (reached < fileBytes) {
        head_.unclaimed.push_back({ByteSpan::Kind::trailing, reached, fileBytes - reached});
    }
}

// Keeps the whole report of one file.
class Collector : public ReportWriter {
public:
    explicit Collector(FileReport& report) : report_(report) {}
    void beginFile(const FileHead& file) override { static_cast<FileHead&>(report_) = file; }
    void image(const FileHead&, const ImageReport& image) override {
        report_.images.push_back(image);
    }
    void endFile(const FileHead&) override {}
    void end(const SetSummary&) override {}

private:
    FileReport& report_;
};

}  // namespace

std::int64_t listingRoom(std::int64_t fileBytes) {
    return std::max(kListedRecordsFloor, fileBytes / kFileBytesPerListedRecord);
}

void examineFile(D88Image& image, const std::string& path, std::int64_t fileBytes,
                 const ExamineOptions& options, ReportWriter& writer, SetSummary& set) {
    FileExamination examination(image, options, writer, set);
    examination.run(path, fileBytes);
}

FileReport examineFile(D88Image& image, const std::string& path, std::int64_t fileBytes,
                       const ExamineOptions& options) {
    FileReport report;
    Collector collector(report);
    SetSummary set = emptySet();
    examineFile(image, path, fileBytes, options, collector, set);
    return report;
}

void writeFileReport(const FileReport& report, ReportWriter& writer) {
    writer.beginFile(report);
    for (const ImageReport& image : report.images) {
        writer.image(report, image);
    }
    writer.endFile(report);
}
