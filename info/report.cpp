#include "report.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "describe.h"
#include "recognition.h"

namespace {

constexpr int kFirstUsualSector = 1;
constexpr int kLastUsualSector = 16;

// One track's walk at a time lands here, as the reader lists it: up to
// kWalkLimit records, allocated once.
std::vector<SectorHeader>& recordBuffer() {
    static std::vector<SectorHeader> records(static_cast<std::size_t>(kWalkLimit));
    return records;
}

// The track's records as the reader walks them; empty for a track that
// fails the reader's checks.
std::int32_t walkTrack(D88Image& image, int trackIndex) {
    return image.listSectors(trackIndex, recordBuffer().data(), kWalkLimit);
}

// How the reader's walk over a track ends, asked of the reader itself: a
// run from an ID that no record can carry (C 256) walks the whole track
// and says where and why it stopped.
RunStop walkEnd(D88Image& image, int trackIndex) {
    RunStop stop;
    std::uint8_t byte = 0;
    static_cast<void>(image.readRun({trackIndex, 256, 0, 0, 0}, &byte, 1, &stop));
    return stop;
}

// The data size a header's N calls for; -1 where no 16-bit data size field
// can hold it (N 9 and up).
std::int64_t expectedDataSize(int n) { return n <= 8 ? static_cast<std::int64_t>(128) << n : -1; }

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
    std::map<std::int64_t, std::int64_t> sizes;  // at most kTallyValues
    std::int64_t otherSizes = 0;
    // The first track to take each kept list, which later tracks name.
    TrackReport::Reference listedBy[2];
};

void countValue(std::map<std::int64_t, std::int64_t>& values, std::int64_t& other,
                std::int64_t value, std::int64_t times) {
    const auto it = values.find(value);
    if (it != values.end()) {
        it->second += times;
    } else if (static_cast<int>(values.size()) < kTallyValues) {
        values.emplace(value, times);
    } else {
        other += times;
    }
}

Tally makeTally(const std::map<std::int64_t, std::int64_t>& values, std::int64_t other) {
    Tally tally;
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
                          std::vector<KeptSector>& kept) {
    WalkSummary walk;
    const std::int32_t count = walkTrack(image, trackIndex);
    const std::vector<SectorHeader>& records = recordBuffer();
    walk.records = count;
    walk.pastLimit = count == kWalkLimit;
    // A walk that did not end by its last record's own count ended at a
    // record counting 0 or at the end of the file; the reader says which.
    // (Its walk is then no longer than the listing's.)
    const bool byCount =
        count > 0 && records[static_cast<std::size_t>(count - 1)].sectorCount == count;
    if (!walk.pastLimit && !byCount) {
        walk.fileEnds = walkEnd(image, trackIndex).reason == RunStopReason::fileEnded;
    }
    if (count == 0) {
        return walk;
    }
    walk.endsEarly = !walk.pastLimit && !byCount;
    static IdSet seen;
    seen.clear();
    // Data sizes mostly repeat: counted in runs of one value.
    std::int64_t runSize = records[0].dataSize;
    std::int64_t runLength = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const SectorHeader& s = records[static_cast<std::size_t>(i)];
        walk.countsDiffer = walk.countsDiffer || s.sectorCount != records[0].sectorCount;
        KeptSector k = keep(s);
        if (s.dataSize != expectedDataSize(s.n)) {
            k.flags |= kFlagSize;
        }
        if (s.r < kFirstUsualSector || s.r > kLastUsualSector) {
            k.flags |= kFlagRange;
        }
        if (s.deleted != 0) {
            k.flags |= kFlagDeleted;
        }
        if (s.status != 0) {
            k.flags |= kFlagStatus;
        }
        const std::uint32_t id = static_cast<std::uint32_t>(s.c) << 24 |
                                 static_cast<std::uint32_t>(s.h) << 16 |
                                 static_cast<std::uint32_t>(s.r) << 8 | s.n;
        if (!seen.insert(id)) {
            k.flags |= kFlagDuplicate;
        }
        if (s.dataOffset + s.dataSize > fileBytes) {
            k.flags |= kFlagCut;
        }
        if (s.density == 0x40) {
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
        if (i < kKeptRecords) {
            kept.push_back(k);
        }
    }
    countValue(walk.sizes, walk.otherSizes, runSize, runLength);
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

Oddity imageOddity(OddityCode code, std::string text) {
    Oddity odd;
    odd.code = code;
    odd.text = std::move(text);
    return odd;
}

Oddity trackOddity(OddityCode code, int track, const std::string& text) {
    Oddity odd;
    odd.code = code;
    odd.track = track;
    odd.text = format("track %d (C%d H%d): ", track, track >> 1, track & 1) + text;
    return odd;
}

Oddity sectorOddity(OddityCode code, int track, std::int32_t position, const KeptSector& s) {
    Oddity odd;
    odd.code = code;
    odd.track = track;
    odd.position = position;
    odd.c = s.c;
    odd.h = s.h;
    odd.r = s.r;
    odd.n = s.n;
    std::string what;
    switch (code) {
        case OddityCode::sectorSize: {
            const std::int64_t expected = expectedDataSize(s.n);
            what = expected < 0 ? format("data size %d", s.dataSize)
                                : format("data size %d, not %lld", s.dataSize,
                                         static_cast<long long>(expected));
            break;
        }
        case OddityCode::sectorOutsideRange:
            what = "R outside 1..16";
            break;
        case OddityCode::sectorDeleted:
            what = format("deleted-data mark 0x%02X", s.deleted);
            break;
        case OddityCode::sectorStatus:
            what = format("status 0x%02X", s.status);
            break;
        case OddityCode::sectorDuplicate:
            what = "duplicate ID (the reader finds the first)";
            break;
        case OddityCode::sectorCut:
            what = "data cut by the end of the file";
            break;
        default:
            break;
    }
    odd.text = format("track %d: C%d H%d R%d N%d: ", track, s.c, s.h, s.r, s.n) + what;
    return odd;
}

bool cutsDisk(const ImageReport& report) {
    return report.signature != nullptr && report.signature->layout != nullptr;
}

void examineTracks(D88Image& image, ImageReport& report, std::int64_t fileBytes,
                   std::map<std::int64_t, WalkSummary>& walks, OddityList& odd) {
    std::map<std::int64_t, std::int64_t> perTrack;
    std::map<std::int64_t, std::int64_t> sizes;
    std::int64_t otherPerTrack = 0;
    std::int64_t otherSizes = 0;
    const bool rangeMatters = cutsDisk(report);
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
            odd.add(trackOddity(OddityCode::trackOutsideImage, t,
                                format("offset %d lies past the image's end (%d); d88cut sees "
                                       "no track",
                                       offset, image.diskSize())));
            report.tracks.push_back(std::move(track));
            continue;
        }
        const std::int64_t start = image.baseOffset() + offset;
        const auto earlier = firstAt.emplace(start, t);
        if (!earlier.second) {
            const int first = earlier.first->second;
            odd.add(trackOddity(OddityCode::trackShared, t,
                                format("starts where track %d (C%d H%d) does, at offset %d", first,
                                       first >> 1, first & 1, offset)));
        }
        // R outside 1..16 is odd only on a disk d88cut cuts: a walk keeps
        // its list with that flag or without it, as its first image needs,
        // and makes the other only when another image needs that.
        const std::size_t variant = rangeMatters ? 1 : 0;
        auto known = walks.find(start);
        std::vector<KeptSector> kept;
        if (known == walks.end()) {
            known = walks.emplace(start, summariseWalk(image, t, fileBytes, kept)).first;
        } else if (!known->second.kept[variant]) {
            kept = *known->second.kept[1 - variant];
        }
        WalkSummary& walk = known->second;
        if (!walk.kept[variant]) {
            for (KeptSector& s : kept) {
                const bool outside = s.r < kFirstUsualSector || s.r > kLastUsualSector;
                s.flags = static_cast<std::uint8_t>(
                    rangeMatters && outside ? s.flags | kFlagRange : s.flags & ~kFlagRange);
            }
            walk.kept[variant] = std::make_shared<const std::vector<KeptSector>>(std::move(kept));
        }
        track.kept = walk.kept[variant];
        if (!track.kept->empty()) {
            if (walk.listedBy[variant].image < 0) {
                walk.listedBy[variant] = {report.index, t};
            } else {
                track.sameRecordsAs = walk.listedBy[variant];
            }
        }
        track.records = walk.records;
        track.pastWalkLimit = walk.pastLimit;
        track.endsEarly = walk.endsEarly;
        if (walk.records == 0 && walk.fileEnds) {
            track.state = TrackState::pastFile;
            odd.add(trackOddity(OddityCode::trackPastFile, t,
                                format("offset %d lies past the end of the file", offset)));
            report.tracks.push_back(std::move(track));
            continue;
        }
        countValue(perTrack, otherPerTrack, walk.records, 1);
        for (const auto& [value, count] : walk.sizes) {
            countValue(sizes, otherSizes, value, count);
        }
        otherSizes += walk.otherSizes;
        if (walk.records == 0) {
            odd.add(trackOddity(OddityCode::trackEmpty, t, "holds no sector records"));
        }
        if (walk.endsEarly) {
            odd.add(trackOddity(OddityCode::trackEndsEarly, t,
                                format("%d sector records, fewer than its headers count%s",
                                       walk.records, walk.fileEnds ? " (the file ends)" : "")));
        }
        if (walk.countsDiffer) {
            odd.add(trackOddity(OddityCode::trackCountsDisagree, t,
                                "its headers disagree on the sector count"));
        }
        if (walk.records > kKeptRecords) {
            odd.add(trackOddity(
                OddityCode::trackLongWalk, t,
                walk.pastLimit
                    ? format("its walk goes on past %d records; %d kept", kWalkLimit, kKeptRecords)
                    : format("its walk visits %d records; the first %d kept", walk.records,
                             kKeptRecords)));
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
                odd.add(sectorOddity(code, t, position, *s));
            }
        }
        report.tracks.push_back(std::move(track));
    }
    report.sectorsPerTrack = makeTally(perTrack, otherPerTrack);
    report.sectorSizes = makeTally(sizes, otherSizes);
}

void examineImage(D88Image& image, FileReport& file, int index, std::int64_t fileBytes,
                  std::map<std::int64_t, WalkSummary>& walks) {
    file.images.emplace_back();
    ImageReport& report = file.images.back();
    report.index = index;
    report.offset = image.imageOffset(index);
    OddityList odd(report);
    // The recognition exactly as d88cut makes it.
    std::uint8_t sector[kSignatureSectorBytes] = {};
    const Recognition recognition = recogniseImage(image, index, sector);
    if (!recognition.selected) {
        odd.add(imageOddity(OddityCode::headerUnreadable, "its header can no longer be read"));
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
        odd.add(imageOddity(
            OddityCode::diskSizeSmall,
            format(
                "disk size %d is smaller than the %d-byte header%s", report.diskSize,
                D88Image::kHeaderBytes,
                report.diskSize == 0 ? "; the next image is looked for at the same place" : "")));
    }
    if (report.bytesInFile < size) {
        odd.add(imageOddity(OddityCode::imageCutShort,
                            format("the file ends %lld bytes before the image does",
                                   static_cast<long long>(size - report.bytesInFile))));
    }
    if (report.writeProtect != 0x00 && report.writeProtect != 0x10) {
        odd.add(imageOddity(
            OddityCode::writeProtectUnusual,
            format("write-protect byte 0x%02X is neither 0x00 nor 0x10", report.writeProtect)));
    }
    if (std::string(mediaName(report.media)) == "unknown") {
        odd.add(imageOddity(OddityCode::mediaUnknown,
                            format("media byte 0x%02X has no usual meaning", report.media)));
    }
    examineTracks(image, report, fileBytes, walks, odd);
    odd.finish();

    if (report.signatureDelivered == kSignatureSectorBytes) {
        report.signatureStart.assign(reinterpret_cast<const char*>(sector), kSignatureBytes);
    } else {
        // The same read again, asking the reader why it fell short.
        RunStop stop;
        static_cast<void>(image.readRun(kSignatureSector, sector, kSignatureSectorBytes, &stop));
        report.signatureBreak = runBreakOf(stop);
    }
    if (cutsDisk(report)) {
        for (const LayoutEntry* entry = report.signature->layout; entry->size != 0; ++entry) {
            report.entries.push_back(examineEntry(image, *entry));
            file.digests = file.digests &&
                           (!report.entries.back().written || report.entries.back().digest.valid);
        }
    }
}

// A 4-byte little-endian field, signed as the format keeps it.
std::int32_t le32(const std::uint8_t* bytes) {
    const std::uint32_t value =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                                : static_cast<std::int32_t>(value - 0x80000000u) - 0x7FFFFFFF - 1;
}

constexpr std::int64_t kDiskSizeField = 0x1C;

// Accounts for the bytes outside the images: headers past the 64th that
// follow by the same chaining, and spans inside no image.
void accountForBytes(D88Image& image, FileReport& file) {
    std::vector<std::pair<std::int64_t, std::int64_t>> covered;  // [from, to)
    std::int64_t chainEnd = 0;
    std::map<std::int64_t, const ImageReport*> byOffset;
    for (const ImageReport& img : file.images) {
        byOffset[img.offset] = &img;
        const std::int64_t length =
            std::max<std::int64_t>(D88Image::kHeaderBytes, img.diskSize > 0 ? img.diskSize : 0);
        covered.emplace_back(img.offset, std::min(file.fileBytes, img.offset + length));
    }
    if (file.indexed > 0) {
        const std::int64_t last = image.imageOffset(file.indexed - 1);
        const auto it = byOffset.find(last);
        chainEnd = last + (it != byOffset.end() ? it->second->diskSize : 0);
    }
    // The reader stops at the 64th image; the chain may go on.
    if (file.indexed == D88Image::kMaxImages) {
        std::int64_t at = chainEnd;
        std::set<std::int64_t> visited;
        while (at >= 0 && at <= 0x7FFFFFFF && at + D88Image::kHeaderBytes <= file.fileBytes) {
            if (file.pastLimit.count >= kPastLimitCount) {
                file.pastLimit.countCapped = true;
                break;
            }
            std::uint8_t size[4];
            if (image.readAt(at + kDiskSizeField, size, 4) != 4) {
                break;
            }
            if (file.pastLimit.count == 0) {
                file.pastLimit.offset = at;
            }
            ++file.pastLimit.count;
            const std::int32_t diskSize = le32(size);
            const std::int64_t length =
                std::max<std::int64_t>(D88Image::kHeaderBytes, diskSize > 0 ? diskSize : 0);
            covered.emplace_back(at, std::min(file.fileBytes, at + length));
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

const char* sectorFlagCode(unsigned flag) {
    switch (flag) {
        case kFlagSize:
            return "size";
        case kFlagRange:
            return "r_range";
        case kFlagDeleted:
            return "deleted";
        case kFlagStatus:
            return "status";
        case kFlagDuplicate:
            return "duplicate";
        case kFlagCut:
            return "cut";
        case kFlagSingleDensity:
            return "single_density";
        default:
            return "";
    }
}

std::string sectorFlagNames(unsigned flags) {
    std::string text;
    for (unsigned bit = 0; bit < kSectorFlagCount; ++bit) {
        if ((flags & (1u << bit)) != 0) {
            text += text.empty() ? "" : ",";
            text += sectorFlagCode(1u << bit);
        }
    }
    return text;
}

const char* trackStateCode(TrackState state) {
    switch (state) {
        case TrackState::usable:
            return "usable";
        case TrackState::outsideImage:
            return "outside_image";
        case TrackState::pastFile:
            return "past_file";
    }
    return "usable";
}

const char* oddityCode(OddityCode code) {
    switch (code) {
        case OddityCode::headerUnreadable:
            return "header_unreadable";
        case OddityCode::diskSizeSmall:
            return "disk_size_small";
        case OddityCode::imageCutShort:
            return "image_cut_short";
        case OddityCode::writeProtectUnusual:
            return "write_protect_unusual";
        case OddityCode::mediaUnknown:
            return "media_unknown";
        case OddityCode::trackOutsideImage:
            return "track_outside_image";
        case OddityCode::trackPastFile:
            return "track_past_file";
        case OddityCode::trackEmpty:
            return "track_empty";
        case OddityCode::trackEndsEarly:
            return "track_ends_early";
        case OddityCode::trackCountsDisagree:
            return "track_counts_disagree";
        case OddityCode::trackLongWalk:
            return "track_long_walk";
        case OddityCode::trackShared:
            return "track_shared";
        case OddityCode::sectorSize:
            return "sector_size";
        case OddityCode::sectorOutsideRange:
            return "sector_r_range";
        case OddityCode::sectorDeleted:
            return "sector_deleted";
        case OddityCode::sectorStatus:
            return "sector_status";
        case OddityCode::sectorDuplicate:
            return "sector_duplicate";
        case OddityCode::sectorCut:
            return "sector_cut";
    }
    return "";
}

const char* oddityLabel(OddityCode code) {
    switch (code) {
        case OddityCode::headerUnreadable:
            return "header no longer readable";
        case OddityCode::diskSizeSmall:
            return "disk size below the header's";
        case OddityCode::imageCutShort:
            return "image cut short by the end of the file";
        case OddityCode::writeProtectUnusual:
            return "unusual write-protect byte";
        case OddityCode::mediaUnknown:
            return "unknown media byte";
        case OddityCode::trackOutsideImage:
            return "tracks whose offset lies past the image's end";
        case OddityCode::trackPastFile:
            return "tracks whose offset lies past the end of the file";
        case OddityCode::trackEmpty:
            return "tracks without sector records";
        case OddityCode::trackEndsEarly:
            return "tracks with fewer records than their headers count";
        case OddityCode::trackCountsDisagree:
            return "tracks whose headers disagree on the sector count";
        case OddityCode::trackLongWalk:
            return "tracks whose walk is longer than kept";
        case OddityCode::trackShared:
            return "tracks that start where an earlier track does";
        case OddityCode::sectorSize:
            return "sectors whose data size is not 128 << N";
        case OddityCode::sectorOutsideRange:
            return "sectors with R outside 1..16";
        case OddityCode::sectorDeleted:
            return "sectors with a deleted-data mark";
        case OddityCode::sectorStatus:
            return "sectors with a non-zero status";
        case OddityCode::sectorDuplicate:
            return "sectors with a duplicate ID";
        case OddityCode::sectorCut:
            return "sectors cut by the end of the file";
    }
    return "";
}

const char* byteSpanCode(ByteSpan::Kind kind) {
    return kind == ByteSpan::Kind::trailing ? "trailing" : "between";
}

const char* kindCode(DiskKind kind) {
    switch (kind) {
        case DiskKind::systemDisk:
            return "disk_a";
        case DiskKind::diskB:
            return "disk_b";
        case DiskKind::diskC:
            return "disk_c";
        case DiskKind::userDisk:
            return "user_disk";
        case DiskKind::unrecognised:
            return "unrecognised";
    }
    return "unrecognised";
}

const std::vector<KeptSector>& TrackReport::sectors() const {
    static const std::vector<KeptSector> none;
    return kept ? *kept : none;
}

EntryReport examineEntry(D88Image& image, const LayoutEntry& entry) {
    EntryReport report;
    report.entry = &entry;
    const SectorAddress start = layoutStart(entry);
    // d88cut's cut of the entry: one readRun of its size from its start into
    // a buffer of zeros, of which it writes all `size` bytes.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(entry.size > 0 ? entry.size : 1));
    RunStop stop;
    report.delivered = image.readRun(start, buffer.data(), entry.size, &stop);
    report.written = report.delivered > 0;
    if (report.written) {
        report.digest = computeDigest(buffer.data(), static_cast<std::size_t>(entry.size));
    }
    if (report.delivered < entry.size) {
        report.stop = runBreakOf(stop);
        if (report.written) {
            report.zeroBytes = entry.size - report.delivered - report.stop.got;
        }
    }
    return report;
}

FileReport examineFile(D88Image& image, const std::string& path, std::int64_t fileBytes) {
    FileReport report;
    report.path = path;
    report.fileBytes = fileBytes;
    report.indexed = image.imageCount();
    std::map<std::int64_t, std::size_t> byOffset;
    std::map<std::int64_t, WalkSummary> walks;
    for (int index = 0; index < report.indexed; ++index) {
        const std::int64_t offset = image.imageOffset(index);
        const auto seen = byOffset.find(offset);
        if (seen != byOffset.end()) {
            report.images[seen->second].repeats.push_back(index);
            continue;
        }
        byOffset.emplace(offset, report.images.size());
        examineImage(image, report, index, fileBytes, walks);
    }
    accountForBytes(image, report);
    return report;
}

// --- the set ---------------------------------------------------------------

namespace {

int diskSlot(DiskKind kind) {
    switch (kind) {
        case DiskKind::systemDisk:
            return 0;
        case DiskKind::diskB:
            return 1;
        case DiskKind::diskC:
            return 2;
        case DiskKind::userDisk:
            return 3;
        case DiskKind::unrecognised:
            break;
    }
    return -1;
}

}  // namespace

SetSummary emptySet() {
    SetSummary set;
    const DiskKind kinds[] = {DiskKind::systemDisk, DiskKind::diskB, DiskKind::diskC,
                              DiskKind::userDisk};
    for (const DiskKind kind : kinds) {
        SetDisk disk;
        disk.kind = kind;
        for (const DiskSignature& signature : kDiskSignatures) {
            if (signature.kind == kind && signature.layout != nullptr) {
                for (const LayoutEntry* e = signature.layout; e->size != 0; ++e) {
                    disk.leftBy.push_back(-1);
                }
            }
        }
        set.disks.push_back(std::move(disk));
    }
    return set;
}

void addToSet(SetSummary& set, const FileReport& file) {
    if (set.disks.empty()) {
        set = emptySet();
    }
    for (const ImageReport& image : file.images) {
        SetPlace place;
        place.file = set.files;
        place.image = image.index;
        place.offset = image.offset;
        place.repeats = static_cast<int>(image.repeats.size());
        ++set.images;
        const int slot = diskSlot(image.kind);
        if (slot < 0) {
            set.unrecognised.push_back(place);
            continue;
        }
        SetDisk& disk = set.disks[static_cast<std::size_t>(slot)];
        disk.places.push_back(place);
        const int at = static_cast<int>(disk.places.size()) - 1;
        for (std::size_t e = 0; e < image.entries.size() && e < disk.leftBy.size(); ++e) {
            if (image.entries[e].written) {
                disk.leftBy[e] = at;
            }
        }
    }
    set.paths.push_back(file.path);
    ++set.files;
}

SetSummary summariseSet(const std::vector<FileReport>& files) {
    SetSummary set = emptySet();
    for (const FileReport& file : files) {
        addToSet(set, file);
    }
    return set;
}
