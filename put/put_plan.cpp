#include "put/put_plan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "disks/road.h"
#include "disks/run_break.h"
#include "image/d88_format.h"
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

// What the road reads to find its way, but for the record headers, each a
// stretch of the file to be read back as it stood: an image's disk size and
// track table, the sector count 0 of a record a walk ended at, an image's
// signature.
struct Stretch {
    enum class Kind : std::uint8_t { imageHeader, zeroCount, signature };
    std::int64_t offset;  // in the file itself
    std::int32_t bytes;
    Kind kind;
    std::uint32_t index;  // the image; for a count 0 its walk
};

constexpr std::int64_t kDiskSizeOffset = 0x1C;
constexpr std::int64_t kTableBytes = D88Image::kHeaderBytes - kDiskSizeOffset;

// The new file is made and read back in pieces of at most this size where
// no piece of the file is at hand; every stretch checked is shorter, so
// that it lies in one piece or across two.
constexpr std::int64_t kPieceBytes = 128 * 1024;

// Every image but none: a stretch of the file past the last image's bytes.
constexpr int kNoImage = -2;
constexpr int kEveryImage = -1;

// Makes the new file from `from` to `to`, with the plan's writes in place,
// and reads it back as it goes (see writePut). Once it fails it stays
// failed.
class Copy {
public:
    Copy(D88Image& image, const PutPlan& plan, const PutSink& sink, const PutSource& source)
        : image_(image),
          plan_(plan),
          sink_(sink),
          source_(source),
          raw_(image.container() == D88Image::Container::raw2d) {}

    // The bytes [from, to) of the new file, into the sink. `held`, where
    // given, holds the file's `heldBytes` bytes from `from` on, and is
    // changed into the new file's; the rest is read. The plan's writes,
    // headers and signatures are those of image `only` (every image for
    // kEveryImage, none for kNoImage), and lie within [from, to).
    const PutCopyResult& emit(std::int64_t from, std::int64_t to, std::uint8_t* held,
                              std::int64_t heldBytes, int only);
    const PutCopyResult& result() const { return result_; }

private:
    std::int64_t fileOf(std::int64_t offset) const {
        return raw_ ? image_.fileOffsetOf(offset) : offset;
    }
    // What the copy of image `only` reads back besides the writes: the
    // stretches, the signatures and the headers that a write reaches.
    void gatherStretches(int only);
    void gatherHeaderStretches(int only);
    void gatherSignatures(int only);
    void findReachedHeaders();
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
    // Where write k starts in the file itself: its offset in a D88 file.
    std::int64_t startOf(std::size_t k) const {
        return raw_ ? rawStarts_[k] : plan_.writes[k].offset;
    }
    std::vector<std::int64_t> rawStarts_;  // in a raw 2D dump
    std::int64_t readBackReach_ = -1;      // the furthest end of the writes read back
    // The headers that a write reaches, by offset: the ones read back.
    std::vector<std::uint32_t> reachedHeaders_;
    std::size_t headersTo_ = 0;
    std::vector<std::uint8_t> own_[2];  // pieces read here
    std::uint8_t* piece_[2] = {nullptr, nullptr};
    std::int64_t start_[2] = {-1, -1};
    int current_ = 0;
    std::uint8_t straddle_[D88Image::kHeaderBytes];
    std::size_t overlaid_ = 0;    // the first write not wholly in pieces made
    std::size_t readBackTo_ = 0;  // the first write not yet read back
    std::size_t stretchesTo_ = 0;
    std::size_t signaturesTo_ = 0;
};

// Whether the work on image `only` (or kEveryImage, or kNoImage) covers
// image `index`.
bool covers(int only, int index) { return only == kEveryImage || only == index; }

// The indexes of the headers in the order of their offsets; none where
// they come in that order already, as on a sound file.
std::vector<std::uint32_t> headersByOffset(const std::vector<PutHeader>& headers) {
    std::vector<std::uint32_t> order;
    const auto byOffset = [](const PutHeader& a, const PutHeader& b) {
        return a.offset < b.offset;
    };
    if (std::is_sorted(headers.begin(), headers.end(), byOffset)) {
        return order;
    }
    order.resize(headers.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = static_cast<std::uint32_t>(k);
    }
    std::stable_sort(order.begin(), order.end(), [&headers](std::uint32_t a, std::uint32_t b) {
        return headers[a].offset < headers[b].offset;
    });
    return order;
}

void Copy::gatherStretches(int only) {
    stretches_.clear();
    signatures_.clear();
    // A dump's headers are composed, of no byte of the file.
    if (!raw_) {
        gatherHeaderStretches(only);
    }
    gatherSignatures(only);
    const auto byEnd = [](const Stretch& a, const Stretch& b) {
        return a.offset + a.bytes < b.offset + b.bytes;
    };
    for (std::vector<Stretch>* list : {&stretches_, &signatures_}) {
        if (!std::is_sorted(list->begin(), list->end(), byEnd)) {
            std::stable_sort(list->begin(), list->end(), byEnd);
        }
    }
    rawStarts_.clear();
    if (raw_) {
        rawStarts_.reserve(plan_.writes.size());
        for (const PutWrite& write : plan_.writes) {
            rawStarts_.push_back(fileOf(write.offset));
        }
    }
    findReachedHeaders();
}

void Copy::gatherHeaderStretches(int only) {
    // Each image's disk size and track table, and the sector counts of 0
    // that walks ended at. The record headers the walks read are read back
    // from the plan's list, which on a sound file is in file order as it is
    // kept, else in the order of a list of their indexes.
    std::size_t w = 0;
    for (int index = 0; index < image_.imageCount(); ++index) {
        if (covers(only, index) && plan_.roads[static_cast<std::size_t>(index)].selected) {
            stretches_.push_back(Stretch{
                image_.imageOffset(index) + kDiskSizeOffset, static_cast<std::int32_t>(kTableBytes),
                Stretch::Kind::imageHeader, static_cast<std::uint32_t>(index)});
        }
        for (; w < plan_.walks.size() && plan_.walks[w].image == index; ++w) {
            const PutWalk& walk = plan_.walks[w];
            if (walk.endCountsZero) {
                stretches_.push_back(Stretch{walk.endHeader + 4, 2, Stretch::Kind::zeroCount,
                                             static_cast<std::uint32_t>(w)});
            }
        }
    }
}

void Copy::gatherSignatures(int only) {
    // The signatures lie among the headers of track 0: a list of their own,
    // so that on a sound file both lists come in file order as made.
    for (std::size_t index = 0; index < plan_.roads.size(); ++index) {
        const std::int64_t data = plan_.roads[index].signatureData;
        if (covers(only, static_cast<int>(index)) && data >= 0 && fileOf(data) >= 0) {
            signatures_.push_back(Stretch{fileOf(data), kSignatureBytes, Stretch::Kind::signature,
                                          static_cast<std::uint32_t>(index)});
        }
    }
}

void Copy::findReachedHeaders() {
    // None on a plan that refuses nothing, but for one that errs; found by
    // one sweep over the headers by offset and the writes.
    reachedHeaders_.clear();
    if (raw_ || plan_.headers.empty() || plan_.writes.empty()) {
        return;
    }
    const std::vector<std::uint32_t> order = headersByOffset(plan_.headers);
    const PutWrite* const writes = plan_.writes.data();
    const std::size_t writeCount = plan_.writes.size();
    const PutHeader* const headers = plan_.headers.data();
    const std::size_t headerCount = plan_.headers.size();
    std::size_t k = 0;
    for (std::size_t h = 0; h < headerCount; ++h) {
        const std::uint32_t index = order.empty() ? static_cast<std::uint32_t>(h) : order[h];
        const std::int64_t offset = headers[index].offset;
        // No write is longer than a sector: none that starts a sector
        // earlier reaches this far.
        while (k < writeCount && writes[k].offset + kLongestWrite <= offset) {
            ++k;
        }
        for (std::size_t j = k; j < writeCount && writes[j].offset < offset + kRecordHeaderBytes;
             ++j) {
            if (writes[j].offset + writes[j].bytes > offset) {
                reachedHeaders_.push_back(index);
                break;
            }
        }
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
        return piece_[now] + (offset - start_[now]);
    }
    if (offset + count <= start_[now]) {
        return piece_[before] + (offset - start_[before]);
    }
    const std::int64_t head = start_[now] - offset;
    std::memcpy(straddle_, piece_[before] + (offset - start_[before]),
                static_cast<std::size_t>(head));
    std::memcpy(straddle_ + head, piece_[now], static_cast<std::size_t>(count - head));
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
    while (overlaid_ < writes.size() && startOf(overlaid_) + writes[overlaid_].bytes <= start) {
        ++overlaid_;
    }
    for (std::size_t k = overlaid_; k < writes.size() && startOf(k) < end; ++k) {
        const PutWrite& write = writes[k];
        const std::int64_t first = std::max(start, startOf(k));
        const std::int64_t last = std::min(end, startOf(k) + write.bytes);
        if (first >= last) {
            continue;
        }
        const std::uint8_t* data =
            plan_.data[write.file].data() + write.from + (first - startOf(k));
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
            d88format::writeLe32(was, static_cast<std::uint32_t>(road.diskSize));
            for (int t = 0; t < D88Image::kTrackSlots; ++t) {
                d88format::writeLe32(was + 4 + 4 * t,
                                     static_cast<std::uint32_t>(road.trackOffsets[t]));
            }
            return std::memcmp(was, now, static_cast<std::size_t>(kTableBytes)) == 0 ||
                   differs(PutPart::imageHeader, static_cast<int>(stretch.index));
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
    // What no write reaches is the old file's bytes as read, and stands as
    // it stood; what writes reach is read back. Every sector of every place
    // holds its file's bytes (where another write reaches into it too)...
    const std::vector<PutWrite>& writes = plan_.writes;
    for (; readBackTo_ < writes.size() && startOf(readBackTo_) + writes[readBackTo_].bytes <= end;
         ++readBackTo_) {
        const PutWrite& write = writes[readBackTo_];
        const std::int64_t start = startOf(readBackTo_);
        // Writes are in file order: one that reaches into this one is the one
        // before it, or the one after it.
        const bool overlapped =
            start < readBackReach_ ||
            (readBackTo_ + 1 < writes.size() && startOf(readBackTo_ + 1) < start + write.bytes);
        readBackReach_ = std::max(readBackReach_, start + write.bytes);
        const std::uint8_t* data = plan_.data[write.file].data() + write.from;
        if (overlapped && std::memcmp(newBytes(start, write.bytes), data,
                                      static_cast<std::size_t>(write.bytes)) != 0) {
            const PutPlace& place = plan_.places[write.place];
            return fileDiffers(PutPart::filePut, *place.entry, place.image, place.kind);
        }
    }
    // ...and every header the road finds its way by that a write reaches
    // stands as it stood...
    for (; headersTo_ < reachedHeaders_.size(); ++headersTo_) {
        const PutHeader& header = plan_.headers[reachedHeaders_[headersTo_]];
        if (header.offset + kRecordHeaderBytes > end) {
            break;
        }
        const std::uint8_t* now = newBytes(header.offset, kRecordHeaderBytes);
        if (std::memcmp(header.id, now, 4) != 0 || (now[4] | now[5] << 8) != header.sectorCount ||
            (now[14] | now[15] << 8) != header.dataSize) {
            const PutWalk& walk = plan_.walks[header.walk];
            result_.finding.numbers.track = walk.track;
            std::memcpy(result_.finding.numbers.id, header.id, 4);
            return differs(PutPart::record, walk.image);
        }
    }
    // ...and so does every other stretch.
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

const PutCopyResult& Copy::emit(std::int64_t from, std::int64_t to, std::uint8_t* held,
                                std::int64_t heldBytes, int only) {
    if (result_.outcome != PutCopy::written) {
        return result_;
    }
    gatherStretches(only);
    overlaid_ = readBackTo_ = headersTo_ = stretchesTo_ = signaturesTo_ = 0;
    readBackReach_ = -1;
    start_[0] = start_[1] = -1;
    for (std::int64_t start = from; start < to;) {
        current_ = 1 - current_;
        std::int64_t length = 0;
        if (held != nullptr && start == from && heldBytes > 0) {
            length = std::min(heldBytes, to - from);
            piece_[current_] = held;
        } else {
            length = std::min<std::int64_t>(kPieceBytes, to - start);
            std::vector<std::uint8_t>& own = own_[current_];
            if (own.size() < static_cast<std::size_t>(length)) {
                own.resize(static_cast<std::size_t>(std::min(kPieceBytes, to - from)));
            }
            piece_[current_] = own.data();
            if (!readOld(start, length, piece_[current_])) {
                result_.outcome = PutCopy::shrank;
                return result_;
            }
        }
        start_[current_] = start;
        std::uint8_t* piece = piece_[current_];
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

// The order in which the checks say their refusals, as the two-pass plan
// makes them: the names and the road, then the checks over every write.
enum Phase { kRoadPhase, kOverlapPhase, kHeaderPhase, kSignaturePhase, kOtherPhase, kPhases };

// A header that a write lies over, as the refusal names it.
struct HeaderPart {
    PutPart part = PutPart::imageHeader;
    int image = 0;
    int track = 0;                      // a record's or a walk's end's
    std::uint8_t id[4] = {0, 0, 0, 0};  // a record's C, H, R, N
};

// Where a header comes in the road's order: past every image header (whose
// order is its image), each walk's records in walk order, its end after
// all of them.
std::uint64_t walkOrder(std::uint64_t walk, std::uint64_t position) {
    return (std::uint64_t{1} << 40) + (walk << 16) + position;
}

// The check of the headers that the road reads against the writes, sorted
// by offset: for each file, the first header in the road's order that one
// of its writes lies over.
class HeaderSweep {
public:
    struct First {
        bool found = false;
        std::uint64_t order = 0;  // the header's, in the road's order
        std::size_t write = 0;    // the file's write over it
        std::int64_t offset = 0;  // the header's first byte that the write reaches
        HeaderPart part;
    };

    HeaderSweep(const std::vector<PutWrite>& writes, std::size_t files)
        : writes_(writes), first_(files) {}

    // Whether a write may reach the `length` bytes at `start`, the first
    // that may found for over().
    bool near(std::int64_t start, std::int64_t length) {
        // The headers come in file order on a sound file: the first write
        // that may reach each is found by moving on from the last one's, and
        // where it starts past the header's end no write reaches the header.
        if (start < lastStart_) {
            reaching_ = firstReaching(writes_, start);
        }
        lastStart_ = start;
        std::size_t k = reaching_;
        while (k < writes_.size() && writes_[k].offset + kLongestWrite <= start) {
            ++k;
        }
        reaching_ = k;
        return k < writes_.size() && writes_[k].offset < start + length;
    }

    // The writes over the header of `length` bytes at `start` (near() said
    // one may be), each taken as its file's first where the header comes
    // before any its file lies over already.
    void over(std::uint64_t order, std::int64_t start, std::int64_t length,
              const HeaderPart& part) {
        for (std::size_t k = reaching_; k < writes_.size() && writes_[k].offset < start + length;
             ++k) {
            const PutWrite& write = writes_[k];
            First& earlier = first_[write.file];
            if (write.offset + write.bytes <= start || (earlier.found && earlier.order <= order)) {
                continue;
            }
            earlier = First{true, order, k, std::max(start, write.offset), part};
        }
    }

    const std::vector<First>& firsts() const { return first_; }

private:
    const std::vector<PutWrite>& writes_;
    std::vector<First> first_;
    std::int64_t lastStart_ = -1;
    std::size_t reaching_ = 0;
};

// The bytes of one image a one-pass plan reads at once, at most: a double-
// sided 80-track disk's; a larger image is read again in pieces.
constexpr std::int64_t kWindowBytes = std::int64_t{1} << 20;

class Planner {
public:
    Planner(D88Image& image, std::vector<PutFile> files, const PutOptions& options)
        : image_(image), files_(std::move(files)), options_(options) {}

    PutPlan plan();
    PutResult planInOnePass(const PutStream& stream);

private:
    // A refusal of `file` (or kEveryFile) with its path and name filled in.
    PutRefusal refusalOf(PutRefusalCode code, std::size_t file) const;
    void refuse(const PutRefusal& refusal, Phase phase = kRoadPhase);
    void checkNames();
    void walkRoad();
    void walkImage(const RoadImage& stop);
    void noteRun(const ImageHeader& header, const RunPlaces& run);
    void noteTrack(const ImageHeader& header, int track);
    bool checkable(const TrackWalks::Walk& walk, const TrackNeed& need) const;
    void refuseUnchecked(int track);
    void finishImage(const ImageHeader& header);
    void keepHeader(const ListedRecord& record, std::uint32_t walk, std::uint16_t position);
    bool headerKept(std::int64_t offset) const;
    void addPlace(std::size_t file, const LayoutEntry& entry, const RunPlaces& run);
    void addOthers(const LayoutEntry& entry, const RunPlaces& run);
    void orderWrites();
    void checkWrites(int only);
    void checkOverlaps();
    void checkHeaders(int only);
    void sweepImageHeaders(HeaderSweep& sweep, int only) const;
    void sweepWalks(HeaderSweep& sweep) const;
    void checkSignatures(int only);
    void checkOthers();
    // The one-pass plan's step at the end of each image, and its window.
    std::int64_t rangeEnd(int index) const;
    bool local(int index) const;
    bool streamImage(int index);
    void loadWindow(int index);
    void forgetRoad();
    PutPlan finish();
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
    std::array<std::vector<PutRefusal>, kPhases> refusals_;
    std::size_t nameRefusals_ = 0;
    std::vector<const LayoutEntry*> entries_;  // each file's entry, nullptr when refused
    std::vector<DiskKind> kinds_;
    std::vector<const LayoutEntry*> named_;  // every entry a FILE names, refused or not
    TrackWalks walks_;
    std::array<TrackNeed, D88Image::kTrackSlots> needs_;
    int imageIndex_ = 0;  // the image whose road is walked
    // A walk too long to check: nothing can be put, and the work stops.
    bool unchecked_ = false;
    std::size_t maxHeaders_ = 0;
    std::size_t headersPassed_ = 0;  // by the walks whose headers are kept, counted as they pass
    // The walks whose headers are kept, by where they start: how many of
    // their headers, and the image of the walk; in the order of their starts
    // as on a sound file, the rest looked up in strayWalks_.
    struct KeptWalk {
        std::int64_t start;
        std::size_t count;
        int image;
    };
    KeptWalk* keptWalk(std::int64_t start);
    void keepWalk(std::int64_t start, std::size_t count);
    std::vector<KeptWalk> keptWalks_;
    std::unordered_map<std::int64_t, KeptWalk> strayWalks_;
    // The headers kept come in file order on a sound file: the first
    // `sortedHeaders_` do, and the offsets of the rest are looked up here.
    std::size_t sortedHeaders_ = 0;
    std::unordered_set<std::int64_t> strayHeaders_;

    // The one pass: the new file goes to the stream image by image, each
    // image's bytes read once into the window, which the reader walks too.
    const PutStream* stream_ = nullptr;
    bool streaming_ = false;
    bool notLocal_ = false;      // an image reached out of its bytes: two passes then
    std::int64_t frontier_ = 0;  // the new file's bytes given to the stream
    // Its room is taken as it is needed and never cleared: every byte of it
    // that is used is read into it first.
    std::unique_ptr<std::uint8_t[]> window_;
    std::int64_t windowRoom_ = 0;
    std::unique_ptr<Copy> copy_;     // the one pass's, its room kept from image to image
    std::int64_t windowBytes_ = 0;   // of the file from frontier_ on, in window_
    PutCopyResult shrankOrRefused_;  // how the one pass's copy goes
    std::uint8_t sector_[kSignatureSectorBytes];
    // Each table's entries in disk order, made once.
    std::unordered_map<const LayoutEntry*, std::vector<const LayoutEntry*>> disksInOrder_;
    RunPlaces run_;  // the run placed last, its room kept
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

void Planner::refuse(const PutRefusal& refusal, Phase phase) {
    // Each code comes from one phase alone.
    std::vector<PutRefusal>& list = refusals_[static_cast<std::size_t>(phase)];
    for (const PutRefusal& earlier : list) {
        if (earlier.file == refusal.file && earlier.code() == refusal.code()) {
            return;  // one line a file for each kind of refusal is enough
        }
    }
    list.push_back(refusal);
}
void Planner::checkNames() {
    entries_.assign(files_.size(), nullptr);
    kinds_.assign(files_.size(), DiskKind::unrecognised);
    plan_.data.resize(files_.size());
    std::vector<const LayoutEntry*> given(files_.size(), nullptr);
    for (std::size_t i = 0; i < files_.size(); ++i) {
        PutFile& file = files_[i];
        DiskKind kind = DiskKind::unrecognised;
        const LayoutEntry* entry = entryOfName(file.name, &kind);
        if (entry == nullptr) {
            PutRefusal refusal = refusalOf(PutRefusalCode::notAnEntry, i);
            refusal.name = readablePathText(file.name);
            // An editor's ending on a name of the set (PROG2.bin): say how
            // to put it as that file.
            const LayoutEntry* meant = entryOfName(file.name.substr(0, file.name.find('.')), &kind);
            if (meant != nullptr && file.name.find('.') != std::string::npos) {
                refusal.otherName = meant->name;
                refusal.otherPath = std::string(meant->name) + "=" + file.shownPath;
            }
            refuse(refusal);
            continue;
        }
        file.name = entry->name;  // prog2 is PROG2: the set's names are upper case
        given[i] = entry;
        named_.push_back(entry);
        bool twice = false;
        for (std::size_t j = 0; j < i && !twice; ++j) {
            if (given[j] == entry) {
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

void Planner::noteTrack(const ImageHeader& header, int track) {
    const TrackWalks::Walk& shortWalk = walks_.walk(image_, header, track, false);
    if (shortWalk.complete) {
        return;
    }
    // A long walk is listed in full at once, so that one too long to check
    // is refused before any more of the road is walked.
    const TrackWalks::Walk& walk = walks_.walk(image_, header, track, true);
    if (!checkable(walk, needs_[static_cast<std::size_t>(track)])) {
        refuseUnchecked(track);
    }
}

void Planner::noteRun(const ImageHeader& header, const RunPlaces& run) {
    // A track whose walk is listed whole needs no second look for the next
    // chunk on it.
    int whole = -1;
    for (const ChunkPlace& chunk : run.chunks) {
        TrackNeed& need = needs_[static_cast<std::size_t>(chunk.at.track)];
        if (chunk.headerOffset > need.lastHeader) {
            need.lastHeader = chunk.headerOffset;
            if (chunk.at.track != whole) {
                noteTrack(header, chunk.at.track);
                whole = walks_.walk(image_, header, chunk.at.track, false).complete ? chunk.at.track
                                                                                    : -1;
            }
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
    noteTrack(header, stop.at.track);
}

Planner::KeptWalk* Planner::keptWalk(std::int64_t start) {
    if (!keptWalks_.empty() && start <= keptWalks_.back().start) {
        const auto at = std::lower_bound(
            keptWalks_.begin(), keptWalks_.end(), start,
            [](const KeptWalk& walk, std::int64_t wanted) { return walk.start < wanted; });
        if (at != keptWalks_.end() && at->start == start) {
            return &*at;
        }
    }
    const auto stray = strayWalks_.find(start);
    return stray != strayWalks_.end() ? &stray->second : nullptr;
}

void Planner::keepWalk(std::int64_t start, std::size_t count) {
    KeptWalk* kept = keptWalk(start);
    if (kept != nullptr) {
        *kept = KeptWalk{start, count, imageIndex_};
    } else if (keptWalks_.empty() || start > keptWalks_.back().start) {
        keptWalks_.push_back(KeptWalk{start, count, imageIndex_});
    } else {
        strayWalks_[start] = KeptWalk{start, count, imageIndex_};
    }
}

bool Planner::headerKept(std::int64_t offset) const {
    const auto sortedEnd = plan_.headers.begin() + static_cast<std::ptrdiff_t>(sortedHeaders_);
    const auto at = std::lower_bound(
        plan_.headers.begin(), sortedEnd, offset,
        [](const PutHeader& header, std::int64_t wanted) { return header.offset < wanted; });
    return (at != sortedEnd && at->offset == offset) || strayHeaders_.count(offset) != 0;
}

void Planner::keepHeader(const ListedRecord& record, std::uint32_t walk, std::uint16_t position) {
    // A header that many walks read (a hostile file's walks that run on
    // into each other) is kept and read back once.
    const bool inOrder = sortedHeaders_ == plan_.headers.size() &&
                         (plan_.headers.empty() || record.header > plan_.headers.back().offset);
    if (!inOrder && headerKept(record.header)) {
        return;
    }
    plan_.headers.push_back(PutHeader{record.header,
                                      walk,
                                      position,
                                      {record.id[0], record.id[1], record.id[2], record.id[3]},
                                      record.sectorCount,
                                      record.dataSize});
    if (inOrder) {
        ++sortedHeaders_;
    } else {
        strayHeaders_.insert(record.header);
    }
}

void Planner::finishImage(const ImageHeader& header) {
    for (int track = 0; track < D88Image::kTrackSlots && !unchecked_; ++track) {
        const TrackNeed& need = needs_[static_cast<std::size_t>(track)];
        if (!need.needed()) {
            continue;
        }
        const TrackWalks::Walk* walk = &walks_.walk(image_, header, track, false);
        if (!walk->complete) {
            walk = &walks_.walk(image_, header, track, true);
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
        PutWalk kept{imageIndex_, track, need.endHeader, false};
        kept.endCountsZero = need.endHeader >= 0 && walk->end.reason == RunStopReason::zeroCount &&
                             walk->end.recordOffset == need.endHeader;
        const std::uint32_t walkIndex = static_cast<std::uint32_t>(plan_.walks.size());
        plan_.walks.push_back(kept);
        if (count == 0) {
            continue;
        }
        // A walk's course depends only on where it starts: tracks that start
        // at one place (a hostile file's, often of many images) share the
        // headers kept for the longest of them so far.
        const KeptWalk* shared = keptWalk(records[0].header);
        if (shared != nullptr && shared->count >= count) {
            // Kept with another image's bytes: in one pass they are gone.
            notLocal_ = notLocal_ || shared->image != imageIndex_;
            continue;
        }
        if (headersPassed_ + count > maxHeaders_) {
            PutRefusal refusal = refusalOf(PutRefusalCode::unplaced, kEveryFile);
            refusal.numbers.everyRecord = true;
            refusal.numbers.limit = static_cast<std::int64_t>(maxHeaders_);
            refuse(refusal);
            unchecked_ = true;
            return;
        }
        headersPassed_ += count;
        keepWalk(records[0].header, count);
        for (std::size_t k = 0; k < count; ++k) {
            keepHeader(records[k], walkIndex, static_cast<std::uint16_t>(k));
        }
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

void Planner::walkImage(const RoadImage& stop) {
    imageIndex_ = stop.index;
    PutRoadImage& road = plan_.roads[static_cast<std::size_t>(stop.index)];
    const Recognition& recognition = stop.recognition;
    const ImageHeader& header = stop.header();
    walks_.forget();
    needs_.fill(TrackNeed());
    if (!recognition.selected) {
        return;
    }
    road.selected = true;
    road.signature = recognition.signature;
    road.diskSize = header.diskSize;
    std::copy(std::begin(header.trackOffsets), std::end(header.trackOffsets),
              std::begin(road.trackOffsets));
    const RunPlaces signature =
        placeRun(image_, header, walks_, kSignatureSector, kSignatureSectorBytes);
    noteRun(header, signature);
    if (unchecked_) {
        return;
    }
    if (signature.delivered == kSignatureSectorBytes) {
        road.signatureData = readerDataOffset(signature.chunks.front());
        std::memcpy(road.signatureBytes, sector_, kSignatureBytes);
    }
    if (road.signature != nullptr && road.signature->layout != nullptr) {
        std::vector<const LayoutEntry*>& inOrder = disksInOrder_[road.signature->layout];
        if (inOrder.empty()) {
            inOrder = entriesInDiskOrder(road.signature->layout);
        }
        for (const LayoutEntry* entry : inOrder) {
            RunPlaces& run = run_;
            placeRun(image_, header, walks_, layoutStart(*entry), entry->size, run);
            noteRun(header, run);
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
    finishImage(header);
}

void Planner::walkRoad() {
    const int count = image_.imageCount();
    plan_.roads.assign(static_cast<std::size_t>(count), PutRoadImage());
    // The headers kept to be checked as the new file is written: no fewer
    // than a thousand disks' worth, and at most four bytes of memory for
    // every byte of the file.
    maxHeaders_ = std::max<std::size_t>(std::size_t{1} << 20,
                                        static_cast<std::size_t>(image_.fileSize() / 4));
    // Room for every sector of every file in every image (in one pass, in
    // one image), and for the headers of 80 tracks of 16 records in each (a
    // sound set's), made at once rather than grown.
    std::size_t sectors = 0;
    for (const LayoutEntry* entry : entries_) {
        sectors += entry != nullptr ? static_cast<std::size_t>(entry->size / kLongestWrite) : 0;
    }
    const std::size_t images = streaming_ ? 1 : static_cast<std::size_t>(count);
    plan_.writes.reserve(sectors * images);
    plan_.headers.reserve(std::min<std::size_t>(maxHeaders_, 80 * 16 * images));
    if (streaming_) {
        loadWindow(0);
    }
    for (const RoadImage& stop : Road(image_, sector_)) {
        walkImage(stop);
        if (unchecked_ || (streaming_ && !streamImage(stop.index))) {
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
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t alone = kNone;  // the one write under way, where only one is
    std::int64_t reach = -1;    // the furthest end of the writes before
    for (std::size_t k = 0; k < writes.size(); ++k) {
        const PutWrite& write = writes[k];
        if (write.offset >= reach) {
            // Past every write before it: nothing else is under way (a sound
            // file's every write), and the list is made only where writes meet.
            alone = k;
            reach = write.offset + write.bytes;
            continue;
        }
        reach = std::max(reach, write.offset + write.bytes);
        if (alone != kNone) {
            open.assign(1, alone);
            alone = kNone;
        }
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
            refuse(refusal, kOverlapPhase);
            if (earlier.file != write.file) {
                refusal.file = earlier.file;
                refusal.path = files_[earlier.file].shownPath;
                refuse(refusal, kOverlapPhase);
            }
            break;
        }
        open.push_back(k);
    }
}

void Planner::checkHeaders(int only) {
    if (plan_.writes.empty()) {
        return;
    }
    // Each file is refused for the first header it lies over in the road's
    // order: the images' headers, then each walk's records in walk order
    // and the record it ended at. A header kept once for many walks comes
    // where the first of them read it.
    HeaderSweep sweep(plan_.writes, files_.size());
    sweepImageHeaders(sweep, only);
    sweepWalks(sweep);
    for (const HeaderSweep::First& found : sweep.firsts()) {
        if (!found.found) {
            continue;
        }
        const PutWrite& write = plan_.writes[found.write];
        PutRefusal refusal = refusalOf(PutRefusalCode::overHeader, write.file);
        refusal.numbers.part = found.part.part;
        refusal.numbers.otherImage = found.part.image;
        refusal.numbers.track = found.part.track;
        std::memcpy(refusal.numbers.id, found.part.id, sizeof found.part.id);
        refusal.numbers.at = write.at();
        refusal.numbers.image = imageOf(write);
        refusal.numbers.offset = found.offset;
        refuse(refusal, kHeaderPhase);
    }
}

void Planner::sweepImageHeaders(HeaderSweep& sweep, int only) const {
    const std::int64_t fileSize = image_.fileSize();
    HeaderPart part;
    part.part = PutPart::imageHeader;
    for (int index = 0; index < image_.imageCount(); ++index) {
        const std::int64_t offset = image_.imageOffset(index);
        const std::int64_t bytes =
            std::min<std::int64_t>(D88Image::kHeaderBytes, fileSize - offset);
        if (covers(only, index) && sweep.near(offset, bytes)) {
            part.image = index;
            sweep.over(static_cast<std::uint64_t>(index), offset, bytes, part);
        }
    }
}

void Planner::sweepWalks(HeaderSweep& sweep) const {
    HeaderPart part;
    part.part = PutPart::record;
    for (const PutHeader& header : plan_.headers) {
        if (sweep.near(header.offset, kRecordHeaderBytes)) {
            const PutWalk& walk = plan_.walks[header.walk];
            part.image = walk.image;
            part.track = walk.track;
            std::memcpy(part.id, header.id, sizeof part.id);
            sweep.over(walkOrder(header.walk, header.position), header.offset, kRecordHeaderBytes,
                       part);
        }
    }
    const std::int64_t fileSize = image_.fileSize();
    part.part = PutPart::walkEnd;
    std::memset(part.id, 0, sizeof part.id);
    for (std::size_t w = 0; w < plan_.walks.size(); ++w) {
        const PutWalk& walk = plan_.walks[w];
        if (walk.endHeader < 0) {
            continue;
        }
        const std::int64_t bytes =
            std::min<std::int64_t>(kRecordHeaderBytes, fileSize - walk.endHeader);
        if (sweep.near(walk.endHeader, bytes)) {
            part.image = walk.image;
            part.track = walk.track;
            sweep.over(walkOrder(w, 0xFFFF), walk.endHeader, bytes, part);
        }
    }
}

void Planner::checkSignatures(int only) {
    const std::vector<PutWrite>& writes = plan_.writes;
    for (std::size_t index = 0; index < plan_.roads.size(); ++index) {
        const PutRoadImage& road = plan_.roads[index];
        if (road.signatureData < 0 || !covers(only, static_cast<int>(index))) {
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
        refuse(refusal, kSignaturePhase);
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
            refuse(refusal, kOtherPhase);
        }
    }
}

void Planner::checkWrites(int only) {
    orderWrites();
    checkOverlaps();
    checkHeaders(only);
    checkSignatures(only);
    checkOthers();
}

std::int64_t Planner::rangeEnd(int index) const {
    return index + 1 < image_.imageCount() ? image_.imageOffset(index + 1) : image_.fileBytes();
}

bool Planner::local(int index) const {
    const std::int64_t from = frontier_;
    const std::int64_t to = rangeEnd(index);
    const std::int64_t size = image_.fileSize();
    const auto inside = [from, to](std::int64_t offset, std::int64_t bytes) {
        return offset >= from && bytes <= to - offset;
    };
    const std::int64_t base = image_.imageOffset(index);
    if (notLocal_ || to < from ||
        !inside(base, std::min<std::int64_t>(D88Image::kHeaderBytes, size - base))) {
        return false;
    }
    const PutRoadImage& road = plan_.roads[static_cast<std::size_t>(index)];
    if (road.signatureData >= 0 && !inside(road.signatureData, kSignatureBytes)) {
        return false;
    }
    return std::all_of(plan_.writes.begin(), plan_.writes.end(),
                       [&](const PutWrite& w) { return inside(w.offset, w.bytes); }) &&
           std::all_of(plan_.others.begin(), plan_.others.end(),
                       [&](const PutRead& r) { return inside(r.offset, r.bytes); }) &&
           std::all_of(plan_.headers.begin(), plan_.headers.end(),
                       [&](const PutHeader& h) { return inside(h.offset, kRecordHeaderBytes); }) &&
           std::all_of(plan_.walks.begin(), plan_.walks.end(), [&](const PutWalk& w) {
               return w.endHeader < 0 ||
                      inside(w.endHeader,
                             std::min<std::int64_t>(kRecordHeaderBytes, size - w.endHeader));
           });
}

void Planner::loadWindow(int index) {
    windowBytes_ = 0;
    if (index >= image_.imageCount()) {
        return;
    }
    const std::int64_t bytes = rangeEnd(index) - frontier_;
    if (bytes <= 0 || bytes > kWindowBytes || shrankOrRefused_.outcome != PutCopy::written) {
        return;  // read in pieces as it is written, the road reading on its own
    }
    if (windowRoom_ < bytes) {
        window_.reset(new std::uint8_t[static_cast<std::size_t>(bytes)]);
        windowRoom_ = bytes;
    }
    if (stream_->source(frontier_, window_.get(), static_cast<std::size_t>(bytes)) != bytes) {
        shrankOrRefused_.outcome = PutCopy::shrank;
        return;
    }
    windowBytes_ = bytes;
    image_.holdSpan(window_.get(), frontier_, bytes);
}

bool Planner::streamImage(int index) {
    // The window becomes the new file's bytes: the reader no longer reads it.
    image_.releaseSpan();
    if (!local(index)) {
        notLocal_ = true;
        return false;
    }
    checkWrites(index);
    const std::int64_t end = rangeEnd(index);
    if (shrankOrRefused_.outcome == PutCopy::written) {
        if (!copy_) {
            copy_ = std::make_unique<Copy>(image_, plan_, stream_->sink, stream_->source);
        }
        shrankOrRefused_ = copy_->emit(frontier_, end, windowBytes_ > 0 ? window_.get() : nullptr,
                                       windowBytes_, index);
    }
    frontier_ = end;
    // What was checked and written of this image is no longer needed: the
    // next image's all lie within its own bytes.
    plan_.writes.clear();
    plan_.others.clear();
    plan_.headers.clear();
    plan_.walks.clear();
    sortedHeaders_ = 0;
    strayHeaders_.clear();
    loadWindow(index + 1);
    return true;
}

void Planner::forgetRoad() {
    image_.releaseSpan();
    refusals_[kRoadPhase].resize(nameRefusals_);
    for (std::size_t phase = kRoadPhase + 1; phase < kPhases; ++phase) {
        refusals_[phase].clear();
    }
    plan_.places.clear();
    plan_.writes.clear();
    plan_.others.clear();
    plan_.roads.clear();
    plan_.headers.clear();
    plan_.walks.clear();
    walks_.forget();
    keptWalks_.clear();
    strayWalks_.clear();
    sortedHeaders_ = 0;
    strayHeaders_.clear();
    headersPassed_ = 0;
    unchecked_ = false;
    notLocal_ = false;
    streaming_ = false;
    frontier_ = 0;
    windowBytes_ = 0;
    window_.reset();
    windowRoom_ = 0;
    copy_.reset();
    shrankOrRefused_ = PutCopyResult();
}

PutPlan Planner::finish() {
    // A walk too long to check stops the road, and no write is checked.
    for (std::size_t phase = 0; phase < kPhases; ++phase) {
        if (phase == kRoadPhase || !unchecked_) {
            plan_.refusals.insert(plan_.refusals.end(), refusals_[phase].begin(),
                                  refusals_[phase].end());
        }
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

PutPlan Planner::plan() {
    checkNames();
    walkRoad();
    if (!unchecked_) {
        checkWrites(kEveryImage);
    }
    return finish();
}

PutResult Planner::planInOnePass(const PutStream& stream) {
    checkNames();
    nameRefusals_ = refusals_[kRoadPhase].size();
    stream_ = &stream;
    PutResult result;
    if (stream.source && stream.sink && image_.container() == D88Image::Container::d88 &&
        image_.fileSize() > 0) {
        streaming_ = true;
        walkRoad();
        image_.releaseSpan();
        if (!notLocal_) {
            // Past the last image's bytes (none on a file the reader indexed
            // to its end), nothing is written.
            if (!unchecked_ && shrankOrRefused_.outcome == PutCopy::written) {
                Copy copy(image_, plan_, stream.sink, stream.source);
                shrankOrRefused_ = copy.emit(frontier_, image_.fileBytes(), nullptr, 0, kNoImage);
            }
            result.copy = shrankOrRefused_;
            result.plan = finish();
            return result;
        }
        // The images reach into each other's bytes: the plan is made again
        // over the whole file, and the copy after it.
        forgetRoad();
        if (!stream.restart || !stream.restart()) {
            shrankOrRefused_.outcome = PutCopy::sinkRefused;
        }
    }
    walkRoad();
    if (!unchecked_) {
        checkWrites(kEveryImage);
    }
    const PutCopyResult before = shrankOrRefused_;
    result.plan = finish();
    result.copy = before;
    if (!stream.sink) {
        result.copy.outcome = PutCopy::sinkRefused;  // nowhere to copy to
    } else if (result.plan.refusals.empty() && before.outcome == PutCopy::written) {
        Copy copy(image_, result.plan, stream.sink, stream.source);
        result.copy = copy.emit(0, image_.fileBytes(), nullptr, 0, kEveryImage);
    }
    return result;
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

const LayoutEntry* entryOfName(const std::string& name, DiskKind* kind) {
    std::string upper = name;
    for (char& c : upper) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    DiskKind found = DiskKind::unrecognised;
    const LayoutEntry* entry = entryNamed(upper.c_str(), &found);
    if (kind != nullptr) {
        *kind = found;
    }
    return entry;
}

PutPlan planPut(D88Image& image, std::vector<PutFile> files, const PutOptions& options) {
    return Planner(image, std::move(files), options).plan();
}

namespace {

// Appends the line of a place, its sector address `start` written already.
void appendPlaceLine(std::string& line, const PutPlace& place, bool dryRun, const char* start) {
    line += dryRun ? "would put " : "put ";
    line += place.entry->name;
    line += " into image ";
    line += std::to_string(place.image + 1);
    line += ", ";
    line += kindName(place.kind);
    line += ", at ";
    line += start;
    line += ": ";
    line += std::to_string(place.entry->size);
    line += " bytes";
    if (place.zeros > 0) {
        line += " (the last ";
        line += std::to_string(place.zeros);
        line += " of them zeros)";
    }
}

}  // namespace

std::string placeLine(const PutPlace& place, bool dryRun) {
    char start[kSectorAddressTextBytes];
    formatSectorAddress(layoutStart(*place.entry), start, sizeof start);
    std::string line;
    appendPlaceLine(line, place, dryRun, start);
    return line;
}

std::string placeLines(const std::vector<PutPlace>& places, bool dryRun) {
    // The places of one file follow each other: its start is written once.
    std::string lines;
    const LayoutEntry* entry = nullptr;
    char start[kSectorAddressTextBytes] = "";
    for (const PutPlace& place : places) {
        if (place.entry != entry) {
            entry = place.entry;
            formatSectorAddress(layoutStart(*entry), start, sizeof start);
        }
        appendPlaceLine(lines, place, dryRun, start);
        lines += '\n';
    }
    return lines;
}

PutCopyResult writePut(D88Image& image, const PutPlan& plan, const PutSink& sink,
                       const PutSource& source) {
    Copy copy(image, plan, sink, source);
    return copy.emit(0, image.fileBytes(), nullptr, 0, kEveryImage);
}

PutResult putInOnePass(D88Image& image, std::vector<PutFile> files, const PutOptions& options,
                       const PutStream& stream) {
    return Planner(image, std::move(files), options).planInOnePass(stream);
}
