#include "info/report.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <utility>

#include "disks/road.h"
#include "image/d88_format.h"

namespace {

// One track's walk at a time lands here, as the reader lists it: up to
// kWalkLimit records, allocated once.
std::vector<SectorHeader>& recordBuffer() {
    static std::vector<SectorHeader> records(static_cast<std::size_t>(kWalkLimit));
    return records;
}

// The track's records as the reader walks them, and how the walk ended;
// empty for a track that fails the reader's checks.
std::int32_t walkTrack(D88Image& image, int trackIndex, RunStop& end) {
    return image.listSectors(trackIndex, recordBuffer().data(), kWalkLimit, &end);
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

// What one walk from one place in the file found, whichever image and
// track started it: a walk depends only on where it starts. Tracks that
// start at the same byte (a header's 164 slots all pointing at one record,
// the same track in 64 images) are walked once. R outside 1..16 is found
// here for every walk and made an oddity only on a disk d88cut cuts.
struct WalkSummary {
    // The kept records, without and with the flag for R outside 1..16.
    std::shared_ptr<const std::vector<KeptSector>> kept[2];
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
    // The records a lookup finds (the first with their ID) that carry a
    // non-zero status or a deleted mark, for the verdicts on files.
    struct Mark {
        std::uint32_t id = 0;
        std::uint8_t status = 0;
        std::uint8_t deleted = 0;
    };
    std::vector<Mark> marks;
    // The first track to take each kept list, which later tracks name.
    TrackReport::Reference listedBy[2];
};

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

// Walks the track (the current one, which passes the checks) once, keeping
// its first records and counting what is odd.
WalkSummary summariseWalk(D88Image& image, int trackIndex, std::int64_t fileBytes,
                          std::vector<KeptSector>* kept) {
    WalkSummary walk;
    RunStop end;
    const std::int32_t count = walkTrack(image, trackIndex, end);
    const std::vector<SectorHeader>& records = recordBuffer();
    walk.records = count;
    // The reader says how the walk ended: by a record's own count, at a
    // record counting 0, at the end of the file, or not before the room for
    // kWalkLimit records ran out.
    walk.pastLimit = end.reason == RunStopReason::none;
    const bool byCount = end.reason == RunStopReason::walkEnded;
    walk.fileEnds = end.reason == RunStopReason::fileEnded;
    if (count == 0) {
        return walk;
    }
    walk.endsEarly = !walk.pastLimit && !byCount;
    if (kept != nullptr) {
        kept->reserve(static_cast<std::size_t>(std::min<std::int32_t>(count, kKeptRecords)));
    }
    static IdSet seen;
    seen.clear();
    // Data sizes mostly repeat: counted in runs of one value.
    std::int64_t runSize = records[0].dataSize;
    std::int64_t runLength = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const SectorHeader& s = records[static_cast<std::size_t>(i)];
        walk.countsDiffer = walk.countsDiffer || s.sectorCount != records[0].sectorCount;
        KeptSector k = keep(s);
        if (s.dataSize != sizeCodeBytes(s.n)) {
            k.flags |= kFlagSize;
        }
        if (!isUsualSectorNumber(s.r)) {
            k.flags |= kFlagRange;
        }
        if (s.deleted != 0) {
            k.flags |= kFlagDeleted;
        }
        if (s.status != 0) {
            k.flags |= kFlagStatus;
        }
        const std::uint32_t id = idOf(s.c, s.h, s.r, s.n);
        if (!seen.insert(id)) {
            k.flags |= kFlagDuplicate;
        } else if (s.status != 0 || s.deleted != 0) {
            walk.marks.push_back({id, s.status, s.deleted});
        }
        if (s.dataOffset + s.dataSize > fileBytes) {
            k.flags |= kFlagCut;
        }
        if (s.density == kSingleDensity) {
            k.flags |= kFlagSingleDensity;
        }
        for (int bit = 0; (k.flags & kOddFlags) != 0 && bit < kSectorCodeCount; ++bit) {
            if ((k.flags & (1u << bit)) != 0) {
                WalkSummary::Places& places = walk.odd[static_cast<std::size_t>(bit)];
                ++places.count;
                if (places.first.size() < static_cast<std::size_t>(kShownPerKind)) {
                    places.first.emplace_back(i, k);
                }
            }
        }
        if (s.dataSize != runSize) {
            countValue(walk.sizes, walk.otherSizes, runSize, runLength);
            runSize = s.dataSize;
            runLength = 0;
        }
        ++runLength;
        if (kept != nullptr && i < kKeptRecords) {
            kept->push_back(k);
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

// An image's oddities as they are found: each kind keeps its first
// kShownPerKind places and counts the rest.
class OddityList {
public:
    explicit OddityList(ImageReport& report) : report_(report) {}

    void add(Oddity odd) { add(std::move(odd), 1); }

    // One place shown (if the kind has room) standing for `times` found.
    void add(Oddity odd, std::int64_t times) {
        const std::size_t slot = static_cast<std::size_t>(odd.code);
        counts_[slot] += times;
        if (shown_[slot] < kShownPerKind) {
            ++shown_[slot];
            report_.oddities.push_back(std::move(odd));
        }
    }
    void addUnshown(OddityCode code, std::int64_t times) {
        counts_[static_cast<std::size_t>(code)] += times;
    }
    bool full(OddityCode code) const {
        return shown_[static_cast<std::size_t>(code)] >= kShownPerKind;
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
    std::array<int, kOddityCodeCount> shown_{};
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

// The field of the record a sector kind is about.
Oddity keptOddity(OddityCode code, int track, std::int32_t position, const KeptSector& s) {
    const std::int64_t value = code == OddityCode::sectorSize      ? s.dataSize
                               : code == OddityCode::sectorDeleted ? s.deleted
                               : code == OddityCode::sectorStatus  ? s.status
                                                                   : 0;
    return sectorOddity(code, track, position, s.c, s.h, s.r, s.n, value);
}

void examineTracks(D88Image& image, ImageReport& report, std::int64_t fileBytes,
                   const ExamineOptions& options, std::map<std::int64_t, WalkSummary>& walks,
                   OddityList& odd) {
    Counts perTrack;
    Counts sizes;
    std::int64_t otherPerTrack = 0;
    std::int64_t otherSizes = 0;
    const bool rangeMatters = report.cut();
    std::map<std::int64_t, int> firstAt;  // this image's tracks by where they start
    for (int t = 0; t < D88Image::kTrackSlots; ++t) {
        const std::int32_t offset = image.trackOffset(t);
        if (offset == 0) {
            continue;
        }
        TrackReport track;
        track.index = t;
        track.offset = offset;
        if (offset < 1 || offset > image.diskSize()) {
            track.state = TrackState::outsideImage;
            odd.add(trackOddity(OddityCode::trackOutsideImage, t, offset, image.diskSize()));
            report.tracks.push_back(std::move(track));
            continue;
        }
        const std::int64_t start = image.baseOffset() + offset;
        const auto earlier = firstAt.emplace(start, t);
        if (!earlier.second) {
            const int first = earlier.first->second;
            odd.add(trackOddity(OddityCode::trackShared, t, offset, first));
        }
        auto known = walks.find(start);
        if (!options.records && known == walks.end()) {
            known = walks.emplace(start, summariseWalk(image, t, fileBytes, nullptr)).first;
        }
        // R outside 1..16 is odd only on a disk d88cut cuts: a walk keeps
        // its list with that flag or without it, as its first image needs,
        // and makes the other only when another image needs that.
        const std::size_t variant = rangeMatters ? 1 : 0;
        std::vector<KeptSector> kept;
        if (!options.records) {
            // No list to keep.
        } else if (known == walks.end()) {
            known = walks.emplace(start, summariseWalk(image, t, fileBytes, &kept)).first;
        } else if (!known->second.kept[variant]) {
            kept = *known->second.kept[1 - variant];
        }
        WalkSummary& walk = known->second;
        if (options.records && !walk.kept[variant]) {
            for (KeptSector& s : kept) {
                const bool outside = !isUsualSectorNumber(s.r);
                s.flags = static_cast<std::uint8_t>(
                    rangeMatters && outside ? s.flags | kFlagRange : s.flags & ~kFlagRange);
            }
            walk.kept[variant] = std::make_shared<const std::vector<KeptSector>>(std::move(kept));
        }
        if (options.records) {
            track.kept = walk.kept[variant];
            if (!track.kept->empty()) {
                if (walk.listedBy[variant].image < 0) {
                    walk.listedBy[variant] = {report.index, t};
                } else {
                    track.sameRecordsAs = walk.listedBy[variant];
                }
            }
        }
        track.records = walk.records;
        track.pastWalkLimit = walk.pastLimit;
        track.endsEarly = walk.endsEarly;
        if (walk.records == 0 && walk.fileEnds) {
            track.state = TrackState::pastFile;
            odd.add(trackOddity(OddityCode::trackPastFile, t, offset));
            report.tracks.push_back(std::move(track));
            continue;
        }
        countValue(perTrack, otherPerTrack, walk.records, 1);
        for (const auto& [value, count] : walk.sizes) {
            countValue(sizes, otherSizes, value, count);
        }
        otherSizes += walk.otherSizes;
        if (walk.records == 0) {
            odd.add(trackOddity(OddityCode::trackEmpty, t));
        }
        if (walk.endsEarly) {
            odd.add(trackOddity(OddityCode::trackEndsEarly, t, walk.records, 0, walk.fileEnds));
        }
        if (walk.countsDiffer) {
            odd.add(trackOddity(OddityCode::trackCountsDisagree, t));
        }
        if (walk.records > kKeptRecords) {
            odd.add(trackOddity(OddityCode::trackLongWalk, t, walk.records, kKeptRecords,
                                walk.pastLimit));
        }
        // The first places of every kind, in walk order (a record with two
        // oddities gives two lines, kind by kind).
        std::vector<std::tuple<std::int32_t, int, const KeptSector*>> first;
        for (int bit = 0; bit < kSectorCodeCount; ++bit) {
            const OddityCode code = kSectorCodes[bit];
            if (code == OddityCode::sectorOutsideRange && !rangeMatters) {
                continue;
            }
            const WalkSummary::Places& places = walk.odd[static_cast<std::size_t>(bit)];
            for (const auto& [position, s] : places.first) {
                first.emplace_back(position, bit, &s);
            }
            odd.addUnshown(code, places.count - static_cast<std::int64_t>(places.first.size()));
        }
        std::sort(first.begin(), first.end());
        for (const auto& [position, bit, s] : first) {
            const OddityCode code = kSectorCodes[bit];
            if (odd.full(code)) {
                odd.addUnshown(code, 1);
            } else {
                odd.add(keptOddity(code, t, position, *s));
            }
        }
        report.tracks.push_back(std::move(track));
    }
    report.sectorsPerTrack = makeTally(perTrack, otherPerTrack);
    report.sectorSizes = makeTally(sizes, otherSizes);
}

// The marks on the sectors a file's run delivered, found in the walks of
// their tracks: a sector's record is the first of its track's walk with its
// ID. A whole file with a marked sector gets a verdict of its own.
void markEntry(D88Image& image, const std::map<std::int64_t, WalkSummary>& walks,
               EntryReport& entry) {
    const std::int64_t unit = sizeCodeBytes(1);
    SectorAddress at = layoutStart(*entry.entry);
    for (std::int64_t k = 0; k < entry.delivered / unit; ++k) {
        const auto walk = walks.find(image.baseOffset() + image.trackOffset(at.track));
        const bool inRange = at.c >= 0 && at.c <= 255 && at.h >= 0 && at.h <= 255 && at.r >= 0 &&
                             at.r <= 255 && at.n >= 0 && at.n <= 255;
        if (walk != walks.end() && inRange) {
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
        at = nextSectorAddress(at, image.geometry());
    }
    if (entry.verdict == Verdict::complete && !entry.marked.empty()) {
        entry.verdict = Verdict::marked;
    }
}

void examineImage(D88Image& image, FileReport& file, const RoadImage& reached, std::uint8_t* sector,
                  std::int64_t fileBytes, const ExamineOptions& options,
                  std::map<std::int64_t, WalkSummary>& walks) {
    file.images.emplace_back();
    ImageReport& report = file.images.back();
    report.index = reached.index;
    report.offset = image.imageOffset(reached.index);
    OddityList odd(report);
    // The recognition exactly as d88cut makes it, on its road.
    const Recognition& recognition = reached.recognition;
    if (!recognition.selected) {
        odd.add(imageOddity(OddityCode::headerUnreadable));
        odd.finish();
        return;
    }
    report.nameBytes = image.diskName();
    report.writeProtect = image.writeProtect();
    report.media = image.mediaType();
    report.diskSize = image.diskSize();
    const std::int64_t held = fileBytes - report.offset;
    const std::int64_t size = report.diskSize > 0 ? report.diskSize : 0;
    report.bytesInFile = std::max<std::int64_t>(0, std::min(held, size));
    report.signatureDelivered = recognition.delivered;
    report.signature = recognition.signature;
    report.kind =
        recognition.signature != nullptr ? recognition.signature->kind : DiskKind::unrecognised;

    if (report.diskSize < D88Image::kHeaderBytes) {
        odd.add(imageOddity(OddityCode::diskSizeSmall, report.diskSize, D88Image::kHeaderBytes));
    }
    if (report.bytesInFile < size) {
        odd.add(imageOddity(OddityCode::imageCutShort, size - report.bytesInFile));
    }
    if (!isUsualWriteProtect(report.writeProtect)) {
        odd.add(imageOddity(OddityCode::writeProtectUnusual, report.writeProtect));
    }
    if (mediaOf(report.media) == Media::unknown) {
        odd.add(imageOddity(OddityCode::mediaUnknown, report.media));
    }
    examineTracks(image, report, fileBytes, options, walks, odd);
    odd.finish();

    if (report.signatureDelivered == kSignatureSectorBytes) {
        report.signatureStart.assign(reinterpret_cast<const char*>(sector), kSignatureBytes);
    } else {
        // The same read again, asking the reader why it fell short.
        RunStop stop;
        static_cast<void>(image.readRun(kSignatureSector, sector, kSignatureSectorBytes, &stop));
        report.signatureBreak = runBreakOf(stop);
    }
    if (report.cut()) {
        for (const LayoutEntry& entry : tableEntries(report.signature->layout)) {
            report.entries.push_back(examineEntry(image, entry, file.digests));
            markEntry(image, walks, report.entries.back());
            file.digests = file.digests &&
                           (!report.entries.back().written || report.entries.back().digest.valid);
        }
    }
}

// The bytes an image claims in the file: its disk size, and its header
// whatever the disk size says.
std::int64_t imageExtent(std::int32_t diskSize) {
    return std::max<std::int64_t>(D88Image::kHeaderBytes, diskSize > 0 ? diskSize : 0);
}

// Accounts for the bytes outside the images: headers past the 64th that
// follow by the same chaining, and spans inside no image.
void accountForBytes(D88Image& image, FileReport& file) {
    std::vector<std::pair<std::int64_t, std::int64_t>> covered;  // [from, to)
    std::int64_t chainEnd = 0;
    std::map<std::int64_t, const ImageReport*> byOffset;
    for (const ImageReport& img : file.images) {
        byOffset[img.offset] = &img;
        covered.emplace_back(img.offset,
                             std::min(file.fileBytes, img.offset + imageExtent(img.diskSize)));
    }
    if (file.indexed > 0) {
        const std::int64_t last = image.imageOffset(file.indexed - 1);
        const auto it = byOffset.find(last);
        chainEnd = last + (it != byOffset.end() ? it->second->diskSize : 0);
    }
    // The reader stops at the 64th image; the chain may go on.
    if (file.indexed == D88Image::kMaxImages) {
        std::int64_t at = chainEnd;
        while (at >= 0 && at <= 0x7FFFFFFF && at + D88Image::kHeaderBytes <= file.fileBytes) {
            // A disk size that leads back (0 finds the last image again)
            // finds an image already examined, not one past them.
            if (byOffset.count(at) != 0) {
                break;
            }
            if (file.pastLimit.count >= kPastLimitCount) {
                file.pastLimit.countCapped = true;
                break;
            }
            std::uint8_t size[4];
            if (image.readAt(at + d88format::kDiskSizeOffset, size, 4) != 4) {
                break;
            }
            if (file.pastLimit.count == 0) {
                file.pastLimit.offset = at;
            }
            ++file.pastLimit.count;
            const std::int32_t diskSize = d88format::readLe32(size);
            covered.emplace_back(at, std::min(file.fileBytes, at + imageExtent(diskSize)));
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
            file.unclaimed.push_back({ByteSpan::Kind::between, reached, from - reached});
        }
        reached = std::max(reached, to);
    }
    if (reached < file.fileBytes) {
        file.unclaimed.push_back({ByteSpan::Kind::trailing, reached, file.fileBytes - reached});
    }
}

}  // namespace

const std::vector<KeptSector>& TrackReport::sectors() const {
    static const std::vector<KeptSector> none;
    return kept ? *kept : none;
}

EntryReport examineEntry(D88Image& image, const LayoutEntry& entry, bool digests) {
    EntryReport report;
    report.entry = &entry;
    const SectorAddress start = layoutStart(entry);
    // d88cut's cut of the entry: one readRun of its size from its start into
    // a buffer of zeros, of which it writes all `size` bytes. One buffer for
    // every entry, as large as the largest.
    static std::vector<std::uint8_t> buffer;
    const std::size_t size = static_cast<std::size_t>(entry.size > 0 ? entry.size : 0);
    if (buffer.size() < size) {
        buffer.resize(size);
    }
    if (digests) {
        std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size), 0);
    }
    RunStop stop;
    report.delivered = image.readRun(start, buffer.data(), entry.size, &stop);
    report.written = report.delivered > 0;
    if (report.written && digests) {
        report.digest = computeDigest(buffer.data(), size);
    }
    report.verdict = !report.written                 ? Verdict::notWritten
                     : report.delivered < entry.size ? Verdict::cutShort
                                                     : Verdict::complete;
    if (report.delivered < entry.size) {
        report.stop = runBreakOf(stop);
        if (report.written) {
            report.zeroBytes = entry.size - report.delivered - report.stop.got;
        }
    }
    return report;
}

FileReport examineFile(D88Image& image, const std::string& path, std::int64_t fileBytes,
                       const ExamineOptions& options) {
    FileReport report;
    report.path = path;
    report.fileBytes = fileBytes;
    report.indexed = image.imageCount();
    report.digests = options.digests;
    report.container = image.container();
    report.raw2dNameOtherSize = image.raw2dNameOtherSize();
    std::map<std::int64_t, std::size_t> byOffset;
    std::map<std::int64_t, WalkSummary> walks;
    std::uint8_t sector[kSignatureSectorBytes] = {};
    for (const RoadImage& stop : Road(image, sector)) {
        const std::int64_t offset = image.imageOffset(stop.index);
        const auto seen = byOffset.find(offset);
        if (seen != byOffset.end()) {
            report.images[seen->second].repeats.push_back(stop.index);
            continue;
        }
        byOffset.emplace(offset, report.images.size());
        examineImage(image, report, stop, sector, fileBytes, options, walks);
    }
    accountForBytes(image, report);
    return report;
}
