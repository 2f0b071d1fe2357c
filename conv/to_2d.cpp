#include "to_2d.h"

#include <cstdio>
#include <cstring>

#include "run_break.h"

namespace to2d {

namespace {

constexpr std::uint8_t kDoubleDensity = 0x00;
constexpr std::uint8_t kSingleDensity = 0x40;

void add(Fit& fit, MisfitKind kind, int track, const SectorHeader& id, std::int32_t value = 0) {
    if (fit.misfitCount >= kMaxMisfits) {
        return;  // not reached: the bound counts every place an image can give
    }
    Misfit& misfit = fit.misfits[fit.misfitCount++];
    misfit.kind = kind;
    misfit.track = static_cast<std::int16_t>(track);
    misfit.c = id.c;
    misfit.h = id.h;
    misfit.r = id.r;
    misfit.n = id.n;
    misfit.value = value;
}

SectorHeader idOf(const SectorAddress& address) {
    SectorHeader id{};
    id.c = static_cast<std::uint8_t>(address.c);
    id.h = static_cast<std::uint8_t>(address.h);
    id.r = static_cast<std::uint8_t>(address.r);
    id.n = static_cast<std::uint8_t>(address.n);
    return id;
}

// Why a track of 0..79 gives no record at all, as the reader says it for a
// lookup of its first sector (no walk is made: the track fails its checks,
// or its first record cannot be read or counts 0).
MisfitKind emptyTrackReason(D88Image& image, int track) {
    std::uint8_t sector[raw2d::kSectorBytes];
    RunStop stop;
    (void)image.readRun(raw2d::sectorAddress(track, 0), sector, raw2d::kSectorBytes, &stop);
    switch (runBreakOf(stop).reason) {
        case BreakReason::trackAbsent:
            return MisfitKind::trackAbsent;
        case BreakReason::trackOutside:
            return MisfitKind::trackOutside;
        case BreakReason::trackPastFile:
            return MisfitKind::trackPastFile;
        default:
            return MisfitKind::trackEmpty;
    }
}

// One track of 0..79: its sectors into the dump, its places into `fit`.
void examineTrack(D88Image& image, int track, std::uint8_t* dump, Fit& fit) {
    const int before = fit.misfitCount;
    const SectorHeader trackId = idOf(raw2d::sectorAddress(track, 0));
    SectorHeader records[kWalkedRecords + 1];
    const std::int32_t listed = image.listSectors(track, records, kWalkedRecords + 1);
    if (listed == 0) {
        add(fit, emptyTrackReason(image, track), track, trackId);
        return;
    }
    const std::int32_t walked = listed < kWalkedRecords ? listed : kWalkedRecords;
    // A walk past the limit is no real track: one line says so, in place of
    // one for each of its records that is no sector of the track.
    const bool longWalk = listed > kWalkedRecords;
    if (longWalk) {
        add(fit, MisfitKind::longWalk, track, trackId, kWalkedRecords);
    }
    const auto addStray = [&](MisfitKind kind, const SectorHeader& record, std::int32_t value) {
        if (!longWalk) {
            add(fit, kind, track, record, value);
        }
    };
    // The walk position of each sector's first record, R1..R16.
    std::int32_t sectorAt[raw2d::kSectorsPerTrack];
    for (std::int32_t& at : sectorAt) {
        at = -1;
    }
    for (std::int32_t i = 0; i < walked; ++i) {
        const SectorHeader& record = records[i];
        if (record.c != trackId.c || record.h != trackId.h || record.r < 1 ||
            record.r > raw2d::kSectorsPerTrack) {
            addStray(MisfitKind::extraSector, record, 0);
            continue;
        }
        if (record.n != raw2d::kSizeCode) {
            addStray(MisfitKind::sizeCode, record, record.n);
            continue;
        }
        const int sector = record.r - 1;
        if (sectorAt[sector] >= 0) {
            addStray(MisfitKind::duplicate, record, 0);
            continue;
        }
        sectorAt[sector] = i;
        if (record.dataSize != raw2d::kSectorBytes) {
            add(fit, MisfitKind::dataSize, track, record, record.dataSize);
        }
        if (record.dataOffset + record.dataSize > image.fileSize()) {
            add(fit, MisfitKind::dataCut, track, record);
        }
        if (record.density != kDoubleDensity) {
            add(fit, MisfitKind::density, track, record, record.density);
        }
        if (record.deleted != 0) {
            add(fit, MisfitKind::deleted, track, record, record.deleted);
        }
        if (record.status != 0) {
            add(fit, MisfitKind::status, track, record, record.status);
        }
        // As a lookup takes it: at most 256 bytes; what is not there stays 0.
        const std::int32_t wanted =
            record.dataSize < raw2d::kSectorBytes ? record.dataSize : raw2d::kSectorBytes;
        std::uint8_t* dest = dump + static_cast<std::int64_t>(track) * raw2d::kTrackBytes +
                             sector * raw2d::kSectorBytes;
        (void)image.readAt(record.dataOffset, dest, wanted);
    }
    bool inOrder = true;
    for (int sector = 0; sector < raw2d::kSectorsPerTrack; ++sector) {
        if (sectorAt[sector] < 0) {
            add(fit, MisfitKind::sectorMissing, track, idOf(raw2d::sectorAddress(track, sector)));
        } else if (sectorAt[sector] != sector) {
            inOrder = false;
        }
    }
    if (fit.misfitCount == before && !inOrder) {
        if (fit.dropped.reorderedTracks++ == 0) {
            fit.dropped.firstReordered = track;
        }
    }
}

}  // namespace

void examineImage(D88Image& image, std::uint8_t* dump, Fit& fit) {
    std::memset(dump, 0, static_cast<std::size_t>(raw2d::kFileBytes));
    fit.misfitCount = 0;
    fit.dropped = Dropped();
    std::snprintf(fit.dropped.name, sizeof fit.dropped.name, "%s", image.diskName());
    fit.dropped.writeProtect = image.writeProtect();
    fit.dropped.media = image.mediaType();
    for (int track = 0; track < raw2d::kTracks; ++track) {
        examineTrack(image, track, dump, fit);
    }
    // Past track 79 only whether a track holds a record matters: its first
    // is enough, so that a hostile file's walks cost nothing there.
    for (int track = raw2d::kTracks; track < D88Image::kTrackSlots; ++track) {
        SectorHeader first;
        if (image.listSectors(track, &first, 1) > 0) {
            SectorHeader id{};
            id.c = static_cast<std::uint8_t>(track / raw2d::kHeads);
            id.h = static_cast<std::uint8_t>(track % raw2d::kHeads);
            add(fit, MisfitKind::pastLastTrack, track, id);
        }
    }
}

std::size_t formatMisfit(const Misfit& m, char* text, std::size_t size) {
    char what[64];
    bool wholeTrack = false;
    switch (m.kind) {
        case MisfitKind::trackAbsent:
            wholeTrack = true;
            std::snprintf(what, sizeof what, "track absent");
            break;
        case MisfitKind::trackOutside:
            wholeTrack = true;
            std::snprintf(what, sizeof what, "track offset past the image's end");
            break;
        case MisfitKind::trackPastFile:
            wholeTrack = true;
            std::snprintf(what, sizeof what, "track past the end of the file");
            break;
        case MisfitKind::trackEmpty:
            wholeTrack = true;
            std::snprintf(what, sizeof what, "track holds no sectors");
            break;
        case MisfitKind::longWalk:
            wholeTrack = true;
            std::snprintf(what, sizeof what, "its walk goes on past %d records",
                          static_cast<int>(m.value));
            break;
        case MisfitKind::pastLastTrack:
            wholeTrack = true;
            std::snprintf(what, sizeof what, "holds sector records; a 2D disk has tracks 0..79");
            break;
        case MisfitKind::sectorMissing:
            std::snprintf(what, sizeof what, "sector missing");
            break;
        case MisfitKind::extraSector:
            std::snprintf(what, sizeof what, "not a sector of a 2D disk");
            break;
        case MisfitKind::sizeCode:
            std::snprintf(what, sizeof what, "size code %d, not %d", static_cast<int>(m.value),
                          raw2d::kSizeCode);
            break;
        case MisfitKind::duplicate:
            std::snprintf(what, sizeof what, "duplicate ID (the reader finds the first)");
            break;
        case MisfitKind::dataSize:
            std::snprintf(what, sizeof what, "data size %d, not %d", static_cast<int>(m.value),
                          static_cast<int>(raw2d::kSectorBytes));
            break;
        case MisfitKind::dataCut:
            std::snprintf(what, sizeof what, "data cut by the end of the file");
            break;
        case MisfitKind::density:
            std::snprintf(what, sizeof what,
                          m.value == kSingleDensity ? "single density (density byte 0x%02X)"
                                                    : "density byte 0x%02X",
                          static_cast<unsigned>(m.value));
            break;
        case MisfitKind::deleted:
            std::snprintf(what, sizeof what, "deleted-data mark 0x%02X",
                          static_cast<unsigned>(m.value));
            break;
        case MisfitKind::status:
            std::snprintf(what, sizeof what, "status 0x%02X", static_cast<unsigned>(m.value));
            break;
    }
    char scratch[1];
    char* out = size > 0 ? text : scratch;
    const std::size_t room = size > 0 ? size : 1;
    const int length =
        wholeTrack ? std::snprintf(out, room, "track %d (C%d H%d): %s", m.track, m.c, m.h, what)
                   : std::snprintf(out, room, "track %d: C%d H%d R%d N%d: %s", m.track, m.c, m.h,
                                   m.r, m.n, what);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace to2d
