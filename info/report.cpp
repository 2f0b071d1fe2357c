#include "report.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "describe.h"
#include "recognition.h"

namespace {

constexpr int kFirstUsualSector = 1;
constexpr int kLastUsualSector = 16;
constexpr int kMaxSizeCode = 23;  // as in the reader: 128 << 24 overflows a signed count
// A sector count is 16 bits wide, so no walk lists more records than this.
constexpr std::int32_t kMaxRecords = 65536;

std::vector<SectorHeader>& recordBuffer() {
    static std::vector<SectorHeader> records(kMaxRecords);
    return records;
}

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
    if (count == 0) {
        return image.baseOffset() + image.trackOffset(trackIndex) + 16 > fileBytes;
    }
    const SectorHeader& last = recordBuffer()[static_cast<std::size_t>(count - 1)];
    return last.sectorCount != count && last.dataOffset + last.dataSize + 16 > fileBytes;
}

// Why the reader delivers fewer than `wanted` bytes from this address.
RunBreak classify(D88Image& image, const SectorAddress& at, std::int32_t wanted,
                  std::int64_t fileBytes) {
    RunBreak stop;
    stop.at = at;
    stop.wanted = wanted;
    const std::int32_t offset = image.trackOffset(at.track);
    if (at.track < 0 || at.track >= D88Image::kTrackSlots || offset == 0) {
        stop.reason = BreakReason::trackAbsent;
        return stop;
    }
    if (offset < 1 || offset > image.diskSize()) {
        stop.reason = BreakReason::trackOutside;
        return stop;
    }
    const std::int32_t count = walkTrack(image, at.track);
    if (count == 0) {
        stop.reason = walkReachesFileEnd(image, at.track, 0, fileBytes) ? BreakReason::trackPastFile
                                                                        : BreakReason::trackEmpty;
        return stop;
    }
    const std::vector<SectorHeader>& records = recordBuffer();
    for (std::int32_t i = 0; i < count; ++i) {
        const SectorHeader& record = records[static_cast<std::size_t>(i)];
        if (matches(record, at)) {
            stop.reason = BreakReason::sectorShort;
            stop.dataSize = record.dataSize;
            std::vector<std::uint8_t> data(static_cast<std::size_t>(wanted > 0 ? wanted : 1));
            stop.got = image.readSector(at, data.data(), wanted);
            const std::int32_t taken = record.dataSize < wanted ? record.dataSize : wanted;
            stop.cutByFileEnd = record.dataOffset + taken > fileBytes;
            return stop;
        }
    }
    stop.reason = BreakReason::sectorMissing;
    stop.cutByFileEnd = walkReachesFileEnd(image, at.track, count, fileBytes);
    return stop;
}

// Steps from `start` over the sectors a run of `delivered` bytes used, by
// the same stepping readRun does, to the sector where it broke off.
RunBreak locateBreak(D88Image& image, const SectorAddress& start, std::int32_t delivered,
                     std::int32_t total, std::int64_t fileBytes) {
    if (start.n < 0 || start.n > kMaxSizeCode) {
        return classify(image, start, 0, fileBytes);  // readRun reads nothing at all
    }
    const std::int32_t unit = static_cast<std::int32_t>(128u << start.n);
    SectorAddress at = start;
    for (std::int32_t done = 0; done < delivered; done += unit) {
        at = nextSectorAddress(at, image.geometry());
    }
    const std::int32_t rest = total - delivered;
    return classify(image, at, unit < rest ? unit : rest, fileBytes);
}

std::int64_t expectedDataSize(int n) {
    return n <= kMaxSizeCode ? static_cast<std::int64_t>(128) << n : -1;
}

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
        if (count == 0 && walkReachesFileEnd(image, t, 0, fileBytes)) {
            track.state = TrackState::pastFile;
            report.oddities.push_back(
                {t, -1, format("track %d: offset %d lies past the end of the file", t, offset)});
            report.tracks.push_back(track);
            continue;
        }
        const std::vector<SectorHeader>& records = recordBuffer();
        track.sectors.assign(records.begin(), records.begin() + count);
        if (count == 0) {
            report.oddities.push_back({t, -1, format("track %d: holds no sector records", t)});
        } else {
            const SectorHeader& last = track.sectors.back();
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
        std::set<std::tuple<int, int, int, int>> seen;
        for (std::size_t i = 0; i < track.sectors.size(); ++i) {
            const SectorHeader& s = track.sectors[i];
            unsigned flags = 0;
            std::string what;
            const std::int64_t expected = expectedDataSize(s.n);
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
            if (!seen.insert({s.c, s.h, s.r, s.n}).second) {
                flags |= kFlagDuplicate;
                what += "; duplicate ID (the reader finds the first)";
            }
            if (s.dataOffset + s.dataSize > fileBytes) {
                flags |= kFlagCut;
                what += "; data cut by the end of the file";
            }
            if (s.density == 0x40) {
                flags |= kFlagSingleDensity;
            }
            track.flags.push_back(flags);
            if ((flags & kOddFlags) != 0) {
                report.oddities.push_back(
                    {t, static_cast<int>(i),
                     format("track %d: %s", t, sectorText(s).c_str()) + ": " + what.substr(2)});
            }
        }
        report.tracks.push_back(std::move(track));
    }
}

ImageReport examineImage(D88Image& image, int index, std::int64_t fileBytes) {
    ImageReport report;
    report.index = index;
    report.offset = image.imageOffset(index);
    // The recognition exactly as d88cut makes it.
    std::uint8_t sector[kSignatureSectorBytes] = {};
    const Recognition recognition = recogniseImage(image, index, sector);
    if (!recognition.selected) {
        report.oddities.push_back({-1, -1, "its header can no longer be read"});
        return report;
    }
    report.nameBytes = image.diskName();
    report.writeProtect = image.writeProtect();
    report.media = image.mediaType();
    report.diskSize = image.diskSize();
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
    if (std::string(mediaName(report.media)) == "unknown") {
        report.oddities.push_back(
            {-1, -1, format("media byte 0x%02X has no usual meaning", report.media)});
    }
    examineTracks(image, report, fileBytes);

    report.signatureDelivered = recognition.delivered;
    report.signature = recognition.signature;
    report.kind = recognition.signature != nullptr ? recognition.signature->kind
                                                   : DiskKind::unrecognised;
    if (report.signatureDelivered == kSignatureSectorBytes) {
        report.signatureStart.assign(reinterpret_cast<const char*>(sector), kSignatureBytes);
    } else {
        report.signatureBreak = locateBreak(image, kSignatureSector, report.signatureDelivered,
                                            kSignatureSectorBytes, fileBytes);
    }
    if (report.signature != nullptr && report.signature->layout != nullptr) {
        for (const LayoutEntry* entry = report.signature->layout; entry->size != 0; ++entry) {
            report.entries.push_back(examineEntry(image, *entry, fileBytes));
        }
    }
    return report;
}

}  // namespace

std::map<long long, long long> sectorsPerTrack(const ImageReport& image) {
    std::map<long long, long long> counts;
    for (const TrackReport& track : image.tracks) {
        if (track.state == TrackState::usable) {
            ++counts[static_cast<long long>(track.sectors.size())];
        }
    }
    return counts;
}

std::map<long long, long long> sectorSizes(const ImageReport& image) {
    std::map<long long, long long> counts;
    for (const TrackReport& track : image.tracks) {
        for (const SectorHeader& s : track.sectors) {
            ++counts[s.dataSize];
        }
    }
    return counts;
}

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

EntryReport examineEntry(D88Image& image, const LayoutEntry& entry, std::int64_t fileBytes) {
    EntryReport report;
    report.entry = &entry;
    const SectorAddress start = layoutStart(entry);
    // d88cut's cut of the entry: one readRun of its size from its start.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(entry.size > 0 ? entry.size : 1));
    report.delivered = image.readRun(start, buffer.data(), entry.size);
    report.written = report.delivered > 0;
    if (report.delivered < entry.size) {
        report.stop = locateBreak(image, start, report.delivered, entry.size, fileBytes);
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
    for (int index = 0; index < image.imageCount(); ++index) {
        report.images.push_back(examineImage(image, index, fileBytes));
    }
    return report;
}
