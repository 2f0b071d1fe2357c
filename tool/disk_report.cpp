/*
 * Examines the images of one D88 file and renders the findings as text or JSON. examineFile visits
 * the images in order; examineImage selects one, fills in its header fields, hands it to
 * examineTracks for the track and sector checks, then repeats the signature read and the entry
 * cuts. Where a read delivers less than asked, locateBreak finds the address at which it stopped
 * and classify finds the reason. The steps depend on the image selected and the geometry set by
 * examineImage, and on one shared record buffer that holds only the latest track walk. formatText
 * and formatJson work from the finished report alone, so they need no access to the image.
 */
#include "disk_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(D88INFO_HAVE_ICONV)
#include <iconv.h>
#endif

namespace {

// A sector number outside this range is flagged as odd. The message in examineTracks spells the
// range out as 1..16, so the two change together.
constexpr int kFirstUsualSector = 1;
constexpr int kLastUsualSector = 16;
constexpr int kMaxSizeCode = 23;  // as in the reader: 128 << 24 overflows a signed count
// A sector count is 16 bits wide, so no walk lists more records than this.
constexpr std::int32_t kMaxRecords = 65536;

// One buffer, allocated on the first call and reused by later walks. A new walk overwrites the
// records of the previous one, so whoever needs them longer must copy them, and two walks must not
// overlap.
std::vector<SectorHeader>& recordBuffer() {
    static std::vector<SectorHeader> records(kMaxRecords);
    return records;
}

// Declared apart from the definition because GCC does not take the attribute after the parameters
// of a definition. With it, GCC and Clang check the arguments against the pattern.
std::string format(const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Returns at most 511 characters: vsnprintf cuts a longer line to fit the buffer and still closes
// it with a zero.
std::string format(const char* pattern, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(line, sizeof line, pattern, arguments);
    va_end(arguments);
    return line;
}

// The track index is left out on purpose of the comparison: it only selects which track to walk,
// while C and H here are the values recorded in the sector header, which may differ from the
// track's position.
bool matches(const SectorHeader& record, const SectorAddress& address) {
    return record.c == address.c && record.h == address.h && record.r == address.r &&
           record.n == address.n;
}

// The track's records as the reader walks them; empty for a track that
// fails the reader's checks.
std::int32_t walkTrack(D88Image& image, int trackIndex) {
    return image.listSectors(trackIndex, recordBuffer().data(), kMaxRecords);
}

// A track whose walk found fewer records than its headers count, and whose
// last record (or first header) reaches the end of the file.
bool walkReachesFileEnd(const D88Image& image, int trackIndex, std::int32_t count,
                        std::int64_t fileBytes) {
    // With no record found, the question is whether the first 16-byte sector header fits in the
    // file. A track that begins at byte 1000 of a 1010-byte file would need 1016 bytes, so it
    // counts as past the end.
    if (count == 0) {
        return image.baseOffset() + image.trackOffset(trackIndex) + 16 > fileBytes;
    }
    // Reads the shared buffer, so the latest walk must have been of this same track and must have
    // returned this count.
    const SectorHeader& last = recordBuffer()[static_cast<std::size_t>(count - 1)];
    // The next header would follow directly on the last record's data. Data at 1000 with 256 bytes
    // puts the end of that header at 1272, so a 1260-byte file stopped the walk. A track whose
    // count is met needs no further header and may end exactly with the file.
    return last.sectorCount != count && last.dataOffset + last.dataSize + 16 > fileBytes;
}

// Why the reader delivers fewer than `wanted` bytes from this address.
RunBreak classify(D88Image& image, const SectorAddress& at, std::int32_t wanted,
                  std::int64_t fileBytes) {
    // Tests from the outside inwards: the track slot, its offset, the track's records, then the
    // sector ID. The first failure names the reason, and the later tests rely on the earlier ones
    // having passed.
    RunBreak stop;
    stop.at = at;
    stop.wanted = wanted;
    const std::int32_t offset = image.trackOffset(at.track);
    if (at.track < 0 || at.track >= D88Image::kTrackSlots || offset == 0) {
        stop.reason = BreakReason::trackAbsent;
        return stop;
    }
    // The same bounds as in examineTracks, so a track listed there as outside the image gives
    // trackOutside here.
    if (offset < 1 || offset > image.diskSize()) {
        stop.reason = BreakReason::trackOutside;
        return stop;
    }
    const std::int32_t count = walkTrack(image, at.track);
    if (count == 0) {
        // An empty walk has two causes that the report keeps apart: the file stops before the
        // first header, or the header is within the file and still yields no record.
        stop.reason = walkReachesFileEnd(image, at.track, 0, fileBytes) ? BreakReason::trackPastFile
                                                                        : BreakReason::trackEmpty;
        return stop;
    }
    const std::vector<SectorHeader>& records = recordBuffer();
    for (std::int32_t i = 0; i < count; ++i) {
        const SectorHeader& record = records[static_cast<std::size_t>(i)];
        // The first record with the ID decides, so a later duplicate has no influence on the
        // reason or on the sizes reported.
        if (matches(record, at)) {
            stop.reason = BreakReason::sectorShort;
            stop.dataSize = record.dataSize;
            // At least one byte is allocated, because data() of an empty vector may be null;
            // `wanted` is 0 when locateBreak passes on an unusable size code.
            std::vector<std::uint8_t> data(static_cast<std::size_t>(wanted > 0 ? wanted : 1));
            stop.got = image.readSector(at, data.data(), wanted);
            // Only the bytes that the read would take have to lie in the file. A 128-byte record
            // at offset 1000, asked for 256 bytes, needs the file to reach 1128, not 1256.
            const std::int32_t taken = record.dataSize < wanted ? record.dataSize : wanted;
            stop.cutByFileEnd = record.dataOffset + taken > fileBytes;
            return stop;
        }
    }
    stop.reason = BreakReason::sectorMissing;
    // The buffer still holds this track's walk. If the file ended the walk, the sector may have
    // stood in the lost part, and the flag lets the text say so.
    stop.cutByFileEnd = walkReachesFileEnd(image, at.track, count, fileBytes);
    return stop;
}

// Steps from `start` over the sectors a run of `delivered` bytes used, by
// the same stepping readRun does, to the sector where it broke off.
RunBreak locateBreak(D88Image& image, const SectorAddress& start, std::int32_t delivered,
                     std::int32_t total, std::int64_t fileBytes) {
    // This check must come before the shift below, which would leave the range of a signed 32-bit
    // count for a larger size code.
    if (start.n < 0 || start.n > kMaxSizeCode) {
        return classify(image, start, 0, fileBytes);  // readRun reads nothing at all
    }
    const std::int32_t unit = static_cast<std::int32_t>(128u << start.n);
    SectorAddress at = start;
    // One step for each sector already delivered: 512 bytes in 256-byte sectors make two steps,
    // which leaves `at` on the third sector. The geometry must be the one the run was read with,
    // or the steps lead elsewhere.
    for (std::int32_t done = 0; done < delivered; done += unit) {
        at = nextSectorAddress(at, image.geometry());
    }
    const std::int32_t rest = total - delivered;
    // The last sector of a run may be wanted only in part. With 512 of 1000 bytes delivered, 488
    // remain and a full 256 are wanted; with a total of 600, only 88 are.
    return classify(image, at, unit < rest ? unit : rest, fileBytes);
}

// Size code 1 gives 256 and code 3 gives 1024. For a code above the limit the -1 also tells
// examineTracks to leave the expected size out of its message.
std::int64_t expectedDataSize(int n) {
    return n <= kMaxSizeCode ? static_cast<std::int64_t>(128) << n : -1;
}

std::string sectorText(const SectorHeader& s) {
    return format("C%d H%d R%d N%d", s.c, s.h, s.r, s.n);
}

std::string addressText(const SectorAddress& a) {
    return format("track %d (C%d H%d R%d)", a.track, a.c, a.h, a.r);
}

// A finished run returns at once without an address; the other reasons share the address added at
// the end.
std::string breakText(const RunBreak& stop) {
    std::string text;
    switch (stop.reason) {
        case BreakReason::none:
            return "complete";
        case BreakReason::trackAbsent:
            text = "track absent";
            break;
        case BreakReason::trackOutside:
            text = "track offset past the image's end";
            break;
        case BreakReason::trackPastFile:
            text = "track past the end of the file";
            break;
        case BreakReason::trackEmpty:
            text = "track holds no sectors";
            break;
        case BreakReason::sectorMissing:
            text = stop.cutByFileEnd ? "sector missing (the file ends inside the track)"
                                     : "sector missing";
            break;
        case BreakReason::sectorShort:
            text = format("sector short (%d of %d bytes%s)", stop.got, stop.wanted,
                          stop.cutByFileEnd ? ", the file ends inside it" : "");
            break;
    }
    return text + " at " + addressText(stop.at);
}

// Appends one TrackReport for each slot with a non-zero offset. Empty slots are skipped, so a
// position in report.tracks is not a track number; use the index field for that. In an oddity, the
// -1 stands for no particular sector.
void examineTracks(D88Image& image, ImageReport& report, std::int64_t fileBytes) {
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
            report.oddities.push_back(
                {t, -1,
                 format("track %d: offset %d lies past the image's end (%d); d88cut sees no track",
                        t, offset, image.diskSize())});
            report.tracks.push_back(track);
            continue;
        }
        const std::int32_t count = walkTrack(image, t);
        // Has to be decided before the plain empty case below, since both give a count of 0 and
        // only the file's length tells them apart.
        if (count == 0 && walkReachesFileEnd(image, t, 0, fileBytes)) {
            track.state = TrackState::pastFile;
            report.oddities.push_back(
                {t, -1, format("track %d: offset %d lies past the end of the file", t, offset)});
            report.tracks.push_back(track);
            continue;
        }
        const std::vector<SectorHeader>& records = recordBuffer();
        // Copied out because the walk of the next track overwrites the shared buffer.
        track.sectors.assign(records.begin(), records.begin() + count);
        if (count == 0) {
            report.oddities.push_back({t, -1, format("track %d: holds no sector records", t)});
        } else {
            const SectorHeader& last = track.sectors.back();
            // The last record found is the one asked: if its header says 16 and the walk found 10,
            // six are missing.
            track.endsEarly = last.sectorCount != count;
            if (track.endsEarly) {
                report.oddities.push_back(
                    {t, -1,
                     format("track %d: %d sector records, fewer than its headers count%s", t, count,
                            walkReachesFileEnd(image, t, count, fileBytes) ? " (the file ends)"
                                                                           : "")});
            }
            bool countsDiffer = false;
            for (const SectorHeader& s : track.sectors) {
                countsDiffer = countsDiffer || s.sectorCount != track.sectors.front().sectorCount;
            }
            if (countsDiffer) {
                report.oddities.push_back(
                    {t, -1, format("track %d: its headers disagree on the sector count", t)});
            }
        }
        // Started afresh for each track, so the same ID on two different tracks is not a
        // duplicate.
        std::set<std::tuple<int, int, int, int>> seen;
        for (std::size_t i = 0; i < track.sectors.size(); ++i) {
            const SectorHeader& s = track.sectors[i];
            unsigned flags = 0;
            std::string what;
            const std::int64_t expected = expectedDataSize(s.n);
            // Each finding adds its text with a leading semicolon and blank, so that several can
            // be joined in any combination; the first separator is dropped when the oddity is
            // written.
            if (s.dataSize != expected) {
                flags |= kFlagSize;
                what += expected < 0 ? format("; data size %d", s.dataSize)
                                     : format("; data size %d, not %lld", s.dataSize,
                                              static_cast<long long>(expected));
            }
            if (s.r < kFirstUsualSector || s.r > kLastUsualSector) {
                flags |= kFlagRange;
                what += "; R outside 1..16";
            }
            if (s.deleted != 0) {
                flags |= kFlagDeleted;
                what += format("; deleted-data mark 0x%02X", s.deleted);
            }
            if (s.status != 0) {
                flags |= kFlagStatus;
                what += format("; status 0x%02X", s.status);
            }
            // insert reports false when the ID is already there, so the first sector with an ID
            // stays unmarked and only the repeats are flagged.
            if (!seen.insert({s.c, s.h, s.r, s.n}).second) {
                flags |= kFlagDuplicate;
                what += "; duplicate ID (the reader finds the first)";
            }
            // Data that ends exactly at the end of the file is whole; one byte more and it is cut.
            if (s.dataOffset + s.dataSize > fileBytes) {
                flags |= kFlagCut;
                what += "; data cut by the end of the file";
            }
            // This flag adds no text of its own, unlike the ones above; it shows only in the
            // sector listings.
            if (s.density == 0x40) {
                flags |= kFlagSingleDensity;
            }
            // Pushed for a sector without findings too, because the listings read flags and
            // sectors with the same index.
            track.flags.push_back(flags);
            // Any flag counted in kOddFlags must also have added text above: substr(2) throws
            // std::out_of_range on an empty string. The sector number stored in the oddity is the
            // position in the track's list, not R.
            if ((flags & kOddFlags) != 0) {
                report.oddities.push_back(
                    {t, static_cast<int>(i),
                     format("track %d: %s", t, sectorText(s).c_str()) + ": " + what.substr(2)});
            }
        }
        report.tracks.push_back(std::move(track));
    }
}

// The order matters: the image is selected first, then the geometry is set, and only then are
// tracks and runs read. An oddity with -1 for both track and sector concerns the image as a whole.
ImageReport examineImage(D88Image& image, int index, std::int64_t fileBytes) {
    ImageReport report;
    report.index = index;
    report.offset = image.imageOffset(index);
    // On failure the report still carries its index, its offset and this one oddity; the other
    // fields keep their initial values.
    if (!image.selectImage(index)) {
        report.oddities.push_back({-1, -1, "its header can no longer be read"});
        return report;
    }
    // d88cut sets this geometry for every image before it reads a sector.
    image.setGeometry(1, 16);
    report.nameBytes = image.diskName();
    report.writeProtect = image.writeProtect();
    report.media = image.mediaType();
    report.diskSize = image.diskSize();
    // The part of the image that is really in the file. For an image at 1000 with a header size of
    // 800 in a 1500-byte file, 500 bytes are held and the oddity below reports 300 missing. A
    // negative header size counts as 0, and an offset past the file's end gives 0 rather than a
    // negative amount.
    const std::int64_t held = fileBytes - report.offset;
    const std::int64_t size = report.diskSize > 0 ? report.diskSize : 0;
    report.bytesInFile = std::max<std::int64_t>(0, std::min(held, size));

    if (report.diskSize < D88Image::kHeaderBytes) {
        report.oddities.push_back(
            {-1, -1,
             format(
                 "disk size %d is smaller than the %d-byte header%s", report.diskSize,
                 D88Image::kHeaderBytes,
                 report.diskSize == 0 ? "; the next image is looked for at the same place" : "")});
    }
    if (report.bytesInFile < size) {
        report.oddities.push_back({-1, -1,
                                   format("the file ends %lld bytes before the image does",
                                          static_cast<long long>(size - report.bytesInFile))});
    }
    if (report.writeProtect != 0x00 && report.writeProtect != 0x10) {
        report.oddities.push_back(
            {-1, -1,
             format("write-protect byte 0x%02X is neither 0x00 nor 0x10", report.writeProtect)});
    }
    // Compares with the text mediaName returns for other bytes, so a change of that word has to be
    // made here too.
    if (std::string(mediaName(report.media)) == "unknown") {
        report.oddities.push_back(
            {-1, -1, format("media byte 0x%02X has no usual meaning", report.media)});
    }
    examineTracks(image, report, fileBytes);

    // The recognition exactly as d88cut makes it.
    std::uint8_t sector[kSignatureSectorBytes] = {};
    report.signatureDelivered = image.readRun(kSignatureSector, sector, kSignatureSectorBytes);
    report.kind = recognise(report.signatureDelivered, sector);
    // Either the start of the sector or the break is filled in, and the two outputs choose by the
    // same byte count. The start is copied by length, since its bytes may include zeros.
    if (report.signatureDelivered == kSignatureSectorBytes) {
        report.signatureStart.assign(reinterpret_cast<const char*>(sector), kSignatureBytes);
    } else {
        report.signatureBreak = locateBreak(image, kSignatureSector, report.signatureDelivered,
                                            kSignatureSectorBytes, fileBytes);
    }
    const DiskSignature* signature = signatureOf(report.kind);
    if (signature != nullptr && signature->layout != nullptr) {
        // The entry with size 0 closes the table and is not examined itself. A disk without a
        // table gets no entries at all.
        for (const LayoutEntry* entry = signature->layout; entry->size != 0; ++entry) {
            report.entries.push_back(examineEntry(image, *entry, fileBytes));
        }
    }
    return report;
}

// "0-15 17-79": the track indexes as ranges.
std::string trackRanges(const std::vector<TrackReport>& tracks) {
    std::string text;
    std::size_t i = 0;
    while (i < tracks.size()) {
        std::size_t j = i;
        // Compares neighbours only, so it relies on ascending indexes, which examineTracks
        // delivers by going through the slots in order.
        while (j + 1 < tracks.size() && tracks[j + 1].index == tracks[j].index + 1) {
            ++j;
        }
        text += text.empty() ? "" : " ";
        text += j == i ? format("%d", tracks[i].index)
                       : format("%d-%d", tracks[i].index, tracks[j].index);
        i = j + 1;
    }
    return text;
}

// "16 (80 tracks)" or "256 (1279), 128 (1)": the values, most common first.
std::string tally(const std::map<long long, long long>& counts, const char* unit,
                  const char* what) {
    // `what` is the singular; a count other than 1 adds an "s".
    std::vector<std::pair<long long, long long>> sorted(counts.begin(), counts.end());
    // The map hands over its values in ascending order, and the stable sort keeps that order among
    // equal counts. Counts of 5 for 128, 5 for 256 and 9 for 512 come out as 512, 128, 256.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [value, count] : sorted) {
        text += text.empty() ? "" : ", ";
        text += format("%lld%s (%lld %s%s)", value, unit, count, what, count == 1 ? "" : "s");
    }
    return text.empty() ? "none" : text;
}

std::map<long long, long long> sectorsPerTrack(const ImageReport& image) {
    std::map<long long, long long> counts;
    for (const TrackReport& track : image.tracks) {
        // Tracks that could not be walked are left out, while a usable track without records is
        // counted under 0.
        if (track.state == TrackState::usable) {
            ++counts[static_cast<long long>(track.sectors.size())];
        }
    }
    return counts;
}

// Needs no check of the state, because tracks outside the image or past the file carry no sectors.
// The sizes are those the headers state, even where the file cuts the data.
std::map<long long, long long> sectorSizes(const ImageReport& image) {
    std::map<long long, long long> counts;
    for (const TrackReport& track : image.tracks) {
        for (const SectorHeader& s : track.sectors) {
            ++counts[s.dataSize];
        }
    }
    return counts;
}

// Any byte other than 0 counts as protected: 0x01 gives "yes (0x01)" here and is listed by
// examineImage as an oddity as well.
std::string protectText(int byte) { return byte == 0 ? "no" : format("yes (0x%02X)", byte); }

// For a 1000-byte entry with 512 bytes delivered and a third sector of only 100 bytes, the line
// says 512 bytes, names the short sector, adds that 100 bytes of it are kept, and ends with 388
// zero bytes.
std::string entryAnswer(const EntryReport& e) {
    if (e.stop.reason == BreakReason::none) {
        return "complete";
    }
    // A run that delivered no full sector counts as nothing written, even if its first sector held
    // some bytes, so neither kept nor zero bytes are mentioned.
    if (!e.written) {
        return "nothing: " + breakText(e.stop);
    }
    std::string text = format("%d bytes: ", e.delivered) + breakText(e.stop);
    if (e.stop.got > 0) {
        text += format("; %d bytes of it kept", e.stop.got);
    }
    return text + format("; %d zero bytes", e.zeroBytes);
}

std::string kindLine(const ImageReport& image) {
    if (image.kind != DiskKind::unrecognised) {
        std::string text = std::string(kindName(image.kind)) + ", signature \"" +
                           readableText(image.signatureStart) + "\"";
        const DiskSignature* signature = signatureOf(image.kind);
        if (signature == nullptr || signature->layout == nullptr) {
            text += "; only reported, nothing is cut";
        }
        return text;
    }
    // Separates an image whose signature sector could not be read whole from one that was read but
    // carries an unknown tag; only the first has a break to describe.
    if (image.signatureDelivered < kSignatureSectorBytes) {
        return "unrecognised: no signature sector, " + breakText(image.signatureBreak);
    }
    return "unrecognised: sector 2 begins \"" + readableText(image.signatureStart) + "\"";
}

// A complete run becomes null rather than an object. The recorded size appears only for a short
// sector, the one reason for which classify has a record to take it from.
nlohmann::ordered_json breakJson(const RunBreak& stop) {
    if (stop.reason == BreakReason::none) {
        return nullptr;
    }
    nlohmann::ordered_json j;
    j["reason"] = breakReasonName(stop.reason);
    j["track"] = stop.at.track;
    j["c"] = stop.at.c;
    j["h"] = stop.at.h;
    j["r"] = stop.at.r;
    j["n"] = stop.at.n;
    j["wanted"] = stop.wanted;
    j["got"] = stop.got;
    if (stop.reason == BreakReason::sectorShort) {
        j["data_size"] = stop.dataSize;
    }
    j["file_ends"] = stop.cutByFileEnd;
    j["text"] = breakText(stop);
    return j;
}

nlohmann::ordered_json textJson(const std::string& bytes) {
    nlohmann::ordered_json j;
    std::string decoded;
    const bool ok = decodeShiftJis(bytes, decoded);
    // The hex form preserves the exact bytes whatever the decoding does; `decoded` tells a reader
    // whether the text is a conversion or the escaped substitute.
    j["hex"] = hexBytes(bytes);
    j["text"] = ok ? decoded : readableText(bytes);
    j["decoded"] = ok;
    return j;
}

}  // namespace

// These words become the "reason" values in the JSON output, so renaming one changes what its
// readers have to match. The last return serves only a value outside the enumeration.
const char* breakReasonName(BreakReason reason) {
    switch (reason) {
        case BreakReason::none:
            return "none";
        case BreakReason::trackAbsent:
            return "track-absent";
        case BreakReason::trackOutside:
            return "track-outside-image";
        case BreakReason::trackPastFile:
            return "track-past-file";
        case BreakReason::trackEmpty:
            return "track-empty";
        case BreakReason::sectorMissing:
            return "sector-missing";
        case BreakReason::sectorShort:
            return "sector-short";
    }
    return "none";
}

std::string sectorFlagNames(unsigned flags) {
    // The position in this list is the bit number, so the order must follow the kFlag constants. A
    // value of 5 has bits 0 and 2 set and gives "size,deleted".
    static const char* const names[] = {"size",      "r-range", "deleted",       "status",
                                        "duplicate", "cut",     "single-density"};
    std::string text;
    for (unsigned bit = 0; bit < sizeof names / sizeof names[0]; ++bit) {
        if ((flags & (1u << bit)) != 0) {
            text += text.empty() ? "" : ",";
            text += names[bit];
        }
    }
    return text;
}

// Repeats the cut in memory and writes no file. The caller must already have selected the image
// and set its geometry.
EntryReport examineEntry(D88Image& image, const LayoutEntry& entry, std::int64_t fileBytes) {
    EntryReport report;
    // Only a pointer is kept, so the layout entry must outlive the report; the formatters read the
    // name and position through it.
    report.entry = &entry;
    const SectorAddress start = layoutStart(entry);
    // d88cut's cut of the entry: one readRun of its size from its start.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(entry.size > 0 ? entry.size : 1));
    report.delivered = image.readRun(start, buffer.data(), entry.size);
    report.written = report.delivered > 0;
    if (report.delivered < entry.size) {
        report.stop = locateBreak(image, start, report.delivered, entry.size, fileBytes);
        if (report.written) {
            // The bytes of the entry's size covered neither by whole sectors nor by the part of
            // the short one. locateBreak has to run first, as it supplies that part.
            report.zeroBytes = entry.size - report.delivered - report.stop.got;
        }
    }
    return report;
}

// `fileBytes` must be the length of the file behind `image`, since the checks for cut data compare
// offsets with it. An image that cannot be selected still gets its report, so positions in the
// list match image indexes.
FileReport examineFile(D88Image& image, const std::string& path, std::int64_t fileBytes) {
    FileReport report;
    report.path = path;
    report.fileBytes = fileBytes;
    for (int index = 0; index < image.imageCount(); ++index) {
        report.images.push_back(examineImage(image, index, fileBytes));
    }
    return report;
}

const char* mediaName(int media) {
    switch (media) {
        case 0x00:
            return "2D";
        case 0x10:
            return "2DD";
        case 0x20:
            return "2HD";
        case 0x30:
            return "1D";
        case 0x40:
            return "1DD";
        default:
            return "unknown";
    }
}

const char* kindName(DiskKind kind) {
    switch (kind) {
        case DiskKind::systemDisk:
            return "disk A (system disk)";
        case DiskKind::diskB:
            return "disk B";
        case DiskKind::diskC:
            return "disk C";
        case DiskKind::userDisk:
            return "user disk";
        case DiskKind::unrecognised:
            return "unrecognised";
    }
    return "unrecognised";
}

// Converts to UTF-8 and returns true, or returns false and leaves `text` as it was. Which bytes
// count as text depends on the converter built in: without one, only plain ASCII succeeds.
bool decodeShiftJis(const std::string& bytes, std::string& text) {
    // A single-byte control character is never part of a double-byte one.
    for (const char ch : bytes) {
        // Plain char may be signed; without the cast a lead byte such as 0x82 would be negative
        // and be taken for a control character.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    // Handled here because MultiByteToWideChar fails on a length of 0, which would turn an empty
    // name into an undecodable one.
    if (bytes.empty()) {
        text.clear();
        return true;
    }
#if defined(_WIN32)
    // The first call has no output buffer and returns only the length needed; the second fills a
    // buffer of that length. The flag makes invalid bytes fail instead of being replaced. Lengths
    // are passed explicitly, so no closing zero is counted.
    const int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
    if (wide <= 0) {
        return false;
    }
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                        &utf16[0], wide);
    const int narrow =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) {
        return false;
    }
    std::string utf8(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], narrow, nullptr, nullptr);
    text = utf8;
    return true;
#elif defined(D88INFO_HAVE_ICONV)
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string input = bytes;
    // A UTF-8 character takes at most four bytes and comes from at least one input byte, so this
    // space suffices: 16 input bytes get 68.
    std::string output(bytes.size() * 4 + 4, '\0');
    // iconv moves these pointers and lowers the counters as it goes, and it takes a non-const
    // input pointer, hence the copy of the input.
    char* in = &input[0];
    std::size_t inLeft = input.size();
    char* out = &output[0];
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    // Closed before the result is tested, so the failing path releases the converter too.
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        return false;
    }
    // `outLeft` is the space left unused, so the difference is the length of the converted text.
    text = output.substr(0, output.size() - outLeft);
    return true;
#else
    // No converter: plain ASCII is still text, anything else is shown escaped.
    for (const char ch : bytes) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            return false;
        }
    }
    text = bytes;
    return true;
#endif
}

// Falls back to escapes for the whole string if any part fails to decode. The backslash is escaped
// as well, so in that form a backslash always begins an escape: the bytes 82 41 5C become
// \x82A\x5C as text.
std::string readableText(const std::string& bytes) {
    std::string text;
    if (decodeShiftJis(bytes, text)) {
        return text;
    }
    text.clear();
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += ch;
        } else {
            text += format("\\x%02X", byte);
        }
    }
    return text;
}

std::string hexBytes(const std::string& bytes) {
    std::string text;
    for (const char ch : bytes) {
        // The cast keeps a byte such as 0x82 from being widened as a negative number, which would
        // print as FFFFFF82 instead of two digits.
        text += format("%02X", static_cast<unsigned char>(ch));
    }
    return text;
}

// Builds the whole text first and strips trailing blanks in one pass at the end, so the table rows
// above it can pad their columns freely.
std::string formatText(const FileReport& report, bool withSectors) {
    std::string out;
    if (report.images.empty()) {
        return format("%s: no D88 image (%lld bytes)\n", report.path.c_str(),
                      static_cast<long long>(report.fileBytes));
    }
    out += format("%s: %lld image%s, %lld bytes\n", report.path.c_str(),
                  static_cast<long long>(report.images.size()),
                  report.images.size() == 1 ? "" : "s", static_cast<long long>(report.fileBytes));
    for (const ImageReport& image : report.images) {
        out += format("\nimage %d at offset %lld: \"", image.index,
                      static_cast<long long>(image.offset)) +
               readableText(image.nameBytes) + "\"\n";
        out += format("  protect   %s\n", protectText(image.writeProtect).c_str());
        out += format("  media     0x%02X %s\n", image.media, mediaName(image.media));
        out += format("  size      %d in header, %lld in file\n", image.diskSize,
                      static_cast<long long>(image.bytesInFile));
        out += format("  tracks    %lld: %s\n", static_cast<long long>(image.tracks.size()),
                      image.tracks.empty() ? "none" : trackRanges(image.tracks).c_str());
        out += "  per track " + tally(sectorsPerTrack(image), "", "track") + "\n";
        out += "  sizes     " + tally(sectorSizes(image), " bytes", "sector") + "\n";
        if (image.oddities.empty()) {
            out += "  odd       none\n";
        }
        for (std::size_t i = 0; i < image.oddities.size(); ++i) {
            out += (i == 0 ? "  odd       " : "            ") + image.oddities[i].text + "\n";
        }
        out += "  disk      " + kindLine(image) + "\n";
        if (!image.entries.empty()) {
            // Starts at the width of the heading "file", so that short names do not push the
            // columns out of line.
            int nameWidth = 4;
            for (const EntryReport& e : image.entries) {
                nameWidth =
                    std::max(nameWidth, static_cast<int>(std::string(e.entry->name).size()));
            }
            out += format("  %-*s  track  sector   size  d88cut gets\n", nameWidth, "file");
            for (const EntryReport& e : image.entries) {
                out += format("  %-*s  %5d  %6d  %5d  ", nameWidth, e.entry->name, e.entry->track,
                              e.entry->sector, e.entry->size) +
                       entryAnswer(e) + "\n";
            }
        }
        if (withSectors) {
            out += "  track  offset      C    H    R    N   size  flags\n";
            for (const TrackReport& track : image.tracks) {
                // Keeps a line for a track that has nothing to list, with the reason in place of
                // the sector columns.
                if (track.state != TrackState::usable || track.sectors.empty()) {
                    out += format("  %5d  0x%06X  %s\n", track.index,
                                  static_cast<unsigned>(track.offset),
                                  track.state == TrackState::outsideImage ? "(past the image's end)"
                                  : track.state == TrackState::pastFile   ? "(past the file's end)"
                                                                          : "(no sectors)");
                    continue;
                }
                for (std::size_t i = 0; i < track.sectors.size(); ++i) {
                    const SectorHeader& s = track.sectors[i];
                    // The track's offset stands only on its first row. The temporary string behind
                    // c_str() lives until the end of the full expression, thus through the outer
                    // call.
                    out += format(
                        "  %5d  %-8s  %3d  %3d  %3d  %3d  %5d  %s\n", track.index,
                        i == 0 ? format("0x%06X", static_cast<unsigned>(track.offset)).c_str() : "",
                        s.c, s.h, s.r, s.n, s.dataSize, sectorFlagNames(track.flags[i]).c_str());
                }
            }
        }
    }
    // A table row ends without trailing blanks when its last column is empty.
    std::string trimmed;
    std::size_t lineStart = 0;
    while (lineStart < out.size()) {
        // Relies on the text ending with a newline. Otherwise find returns npos, adding 1 wraps to
        // 0, and the loop starts over without end.
        std::size_t lineEnd = out.find('\n', lineStart);
        std::string line = out.substr(lineStart, lineEnd - lineStart);
        // For a line of blanks only, find_last_not_of returns npos, which wraps to 0 here and
        // clears the line; an empty line passes the same way.
        line.erase(line.find_last_not_of(' ') + 1);
        trimmed += line + "\n";
        lineStart = lineEnd + 1;
    }
    return trimmed;
}

// ordered_json keeps keys in the order they are inserted, so the order of the assignments below is
// the order in the output.
std::string formatJson(const FileReport& report, bool withSectors) {
    nlohmann::ordered_json root;
    root["file"] = report.path;
    root["file_bytes"] = report.fileBytes;
    // Created as an array explicitly, so a file without images shows an empty list instead of
    // null; the lists and objects below do the same.
    root["images"] = nlohmann::ordered_json::array();
    for (const ImageReport& image : report.images) {
        nlohmann::ordered_json j;
        j["index"] = image.index;
        j["offset"] = image.offset;
        j["name"] = textJson(image.nameBytes);
        j["write_protect"] = {{"byte", image.writeProtect}, {"protected", image.writeProtect != 0}};
        j["media"] = {{"byte", image.media}, {"type", mediaName(image.media)}};
        j["disk_size"] = {{"header", image.diskSize}, {"in_file", image.bytesInFile}};

        nlohmann::ordered_json perTrack = nlohmann::ordered_json::object();
        for (const auto& [value, count] : sectorsPerTrack(image)) {
            // JSON keys are strings, so the numbers are converted; they stay in ascending numeric
            // order because the map is walked in that order.
            perTrack[std::to_string(value)] = count;
        }
        nlohmann::ordered_json sizes = nlohmann::ordered_json::object();
        for (const auto& [value, count] : sectorSizes(image)) {
            sizes[std::to_string(value)] = count;
        }
        j["sectors_per_track"] = perTrack;
        j["sector_sizes"] = sizes;
        nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
        for (const TrackReport& track : image.tracks) {
            nlohmann::ordered_json t;
            t["index"] = track.index;
            t["offset"] = track.offset;
            t["state"] = track.state == TrackState::usable         ? "usable"
                         : track.state == TrackState::outsideImage ? "outside-image"
                                                                   : "past-file";
            // The number of sectors is given in either case; the list itself follows only on
            // request.
            t["sectors"] = track.sectors.size();
            t["ends_early"] = track.endsEarly;
            if (withSectors) {
                nlohmann::ordered_json list = nlohmann::ordered_json::array();
                for (std::size_t i = 0; i < track.sectors.size(); ++i) {
                    const SectorHeader& s = track.sectors[i];
                    nlohmann::ordered_json flags = nlohmann::ordered_json::array();
                    // Tests one bit at a time and gets a single name for it. The loop ends at
                    // kFlagSingleDensity, so this must remain the highest flag or a higher one
                    // would be missing from the list.
                    for (unsigned bit = 1; bit <= kFlagSingleDensity; bit <<= 1) {
                        if ((track.flags[i] & bit) != 0) {
                            flags.push_back(sectorFlagNames(bit));
                        }
                    }
                    list.push_back({{"c", s.c},
                                    {"h", s.h},
                                    {"r", s.r},
                                    {"n", s.n},
                                    {"sector_count", s.sectorCount},
                                    {"density", s.density},
                                    {"deleted", s.deleted},
                                    {"status", s.status},
                                    {"data_size", s.dataSize},
                                    {"flags", flags}});
                }
                t["sector_list"] = list;
            }
            tracks.push_back(t);
        }
        j["tracks"] = tracks;
        nlohmann::ordered_json oddities = nlohmann::ordered_json::array();
        for (const Oddity& odd : image.oddities) {
            nlohmann::ordered_json o;
            // The -1 used inside the report for "no track" or "no sector" becomes null, so a
            // reader cannot mistake it for an index.
            o["track"] =
                odd.track < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(odd.track);
            o["sector"] = odd.sector < 0 ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(odd.sector);
            o["text"] = odd.text;
            oddities.push_back(o);
        }
        j["oddities"] = oddities;

        j["kind"] = kindName(image.kind);
        j["recognised"] = image.kind != DiskKind::unrecognised;
        const DiskSignature* signature = signatureOf(image.kind);
        j["cut"] = signature != nullptr && signature->layout != nullptr;
        nlohmann::ordered_json sig;
        sig["delivered"] = image.signatureDelivered;
        // Null when the signature sector did not arrive whole, since examineImage then leaves the
        // start unset; the break below gives the reason.
        sig["start"] = image.signatureDelivered == kSignatureSectorBytes
                           ? textJson(image.signatureStart)
                           : nlohmann::ordered_json(nullptr);
        sig["break"] = breakJson(image.signatureBreak);
        j["signature"] = sig;

        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (const EntryReport& e : image.entries) {
            nlohmann::ordered_json k;
            k["name"] = e.entry->name;
            k["track"] = e.entry->track;
            k["sector"] = e.entry->sector;
            k["size"] = e.entry->size;
            k["written"] = e.written;
            // Derived from the break reason, not from the byte count: examineEntry looks for a
            // break only when fewer bytes arrived than the entry's size.
            k["complete"] = e.stop.reason == BreakReason::none;
            k["delivered"] = e.delivered;
            k["zero_bytes"] = e.zeroBytes;
            k["break"] = breakJson(e.stop);
            entries.push_back(k);
        }
        j["entries"] = entries;
        root["images"].push_back(j);
    }
    // Names and texts are valid UTF-8 or escaped ASCII, so dump never throws;
    // replacing stays as a guard.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
