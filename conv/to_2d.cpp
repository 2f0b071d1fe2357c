#include "conv/to_2d.h"

#include <cstdio>
#include <cstring>

#include "disks/run_break.h"
#include "words/findings.h"
#include "words/words.h"

namespace to2d {

namespace {

// The sector numbers a run over a 2D track steps between (a lookup of one
// sector never steps).
const Geometry k2dGeometry = {1, raw2d::kSectorsPerTrack};

void add(Fit& fit, MisfitKind kind, int track, const SectorHeader& id, std::int32_t value = 0,
         std::int32_t second = 0) {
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
    misfit.second = second;
}

SectorHeader idOf(const SectorAddress& address) {
    SectorHeader id{};
    id.c = static_cast<std::uint8_t>(address.c);
    id.h = static_cast<std::uint8_t>(address.h);
    id.r = static_cast<std::uint8_t>(address.r);
    id.n = static_cast<std::uint8_t>(address.n);
    return id;
}

std::uint8_t* sectorData(std::uint8_t* dump, int track, int sector) {
    return dump + static_cast<std::int64_t>(track) * raw2d::kTrackBytes +
           sector * raw2d::kSectorBytes;
}

// Zeros from byte `from` of a sector of the dump to its end.
void zeroFrom(std::uint8_t* sector, std::int32_t from) {
    if (from < raw2d::kSectorBytes) {
        std::memset(sector + from, 0, static_cast<std::size_t>(raw2d::kSectorBytes - from));
    }
}

// Why a track of 0..79 gives no record at all, as the reader says it for a
// lookup of its first sector (no walk is made: the track fails its checks,
// or its first record cannot be read or counts 0).
void addEmptyTrack(D88Image& image, const ImageHeader& header, int track, Fit& fit) {
    const SectorHeader trackId = idOf(raw2d::sectorAddress(track, 0));
    std::uint8_t sector[raw2d::kSectorBytes];
    RunStop stop;
    (void)image.readRun(header, k2dGeometry, raw2d::sectorAddress(track, 0), sector,
                        raw2d::kSectorBytes, &stop);
    switch (runBreakOf(stop).reason) {
        case BreakReason::trackAbsent:
            add(fit, MisfitKind::trackAbsent, track, trackId);
            return;
        case BreakReason::trackOutside:
            add(fit, MisfitKind::trackOutside, track, trackId, header.trackOffset(track),
                header.diskSize);
            return;
        case BreakReason::trackPastFile:
            add(fit, MisfitKind::trackPastFile, track, trackId, header.trackOffset(track));
            return;
        default:
            add(fit, MisfitKind::trackEmpty, track, trackId);
            return;
    }
}

// A sector the reader's lookup finds, for a track that does not fit: its
// data into the dump, and, for one that lies past the records examined,
// what the lookup tells of it (its data short of 256 bytes, or cut by the
// end of the file), or that it is missing.
void lookUpSector(D88Image& image, const ImageHeader& header, int track, int sector, bool examined,
                  std::uint8_t* dump, Fit& fit) {
    const SectorAddress address = raw2d::sectorAddress(track, sector);
    std::uint8_t* dest = sectorData(dump, track, sector);
    RunStop stop;
    (void)image.readRun(header, k2dGeometry, address, dest, raw2d::kSectorBytes, &stop);
    if (examined) {
        return;  // its places come from its record, as listed
    }
    const SectorHeader id = idOf(address);
    if (stop.reason == RunStopReason::none) {
        return;
    }
    if (!stop.sectorFound) {
        add(fit, MisfitKind::sectorMissing, track, id);
        return;
    }
    if (stop.dataSize < raw2d::kSectorBytes) {
        add(fit, MisfitKind::dataSize, track, id, stop.dataSize);
    }
    if (stop.reason == RunStopReason::fileEnded) {
        add(fit, MisfitKind::dataCut, track, id);
    }
}

// Why a record of the walk is no sector of the 2D track (another track's C
// or H, an R outside 1..16, an N other than 1, a second record of its R);
// false for one of the track's sectors.
bool isStray(const SectorHeader& record, const SectorHeader& trackId, const std::int32_t* sectorAt,
             MisfitKind& kind) {
    if (record.c != trackId.c || record.h != trackId.h) {
        kind = MisfitKind::extraSector;
    } else if (!isUsualSectorNumber(record.r)) {
        kind = MisfitKind::sectorRange;
    } else if (record.n != raw2d::kSizeCode) {
        kind = MisfitKind::sizeCode;
    } else if (sectorAt[record.r - 1] >= 0) {
        kind = MisfitKind::duplicate;
    } else {
        return false;
    }
    return true;
}

// Where one of the track's sectors is not as a dump's D88 image has it: its
// data size, its data cut by the file's end, its density, its deleted mark,
// its status.
void addSectorMisfits(D88Image& image, int track, const SectorHeader& record, Fit& fit) {
    if (record.dataSize != raw2d::kSectorBytes) {
        add(fit, MisfitKind::dataSize, track, record, record.dataSize);
    }
    if (record.dataOffset + record.dataSize > image.fileSize()) {
        add(fit, MisfitKind::dataCut, track, record);
    }
    if (record.density != 0) {
        add(fit, MisfitKind::density, track, record, record.density);
    }
    if (record.deleted != 0) {
        add(fit, MisfitKind::deleted, track, record, record.deleted);
    }
    if (record.status != 0) {
        add(fit, MisfitKind::status, track, record, record.status);
    }
}

// The walk's first `walked` records: each sector of the track noted in
// `sectorAt` (its walk position; -1 for none), its places added and its
// data put into the dump as a lookup takes it (at most 256 bytes, zeros for
// what is not there); each other record a place of its own, but in a walk
// too long to be a real track's.
void examineRecords(D88Image& image, int track, const SectorHeader* records, std::int32_t walked,
                    bool longWalk, std::int32_t* sectorAt, std::uint8_t* dump, Fit& fit) {
    const SectorHeader trackId = idOf(raw2d::sectorAddress(track, 0));
    for (int sector = 0; sector < raw2d::kSectorsPerTrack; ++sector) {
        sectorAt[sector] = -1;
    }
    for (std::int32_t i = 0; i < walked; ++i) {
        const SectorHeader& record = records[i];
        MisfitKind stray = MisfitKind::extraSector;
        if (isStray(record, trackId, sectorAt, stray)) {
            if (!longWalk) {
                add(fit, stray, track, record, stray == MisfitKind::sizeCode ? record.n : 0);
            }
            continue;
        }
        const int sector = record.r - 1;
        sectorAt[sector] = i;
        addSectorMisfits(image, track, record, fit);
        const std::int32_t wanted =
            record.dataSize < raw2d::kSectorBytes ? record.dataSize : raw2d::kSectorBytes;
        std::uint8_t* dest = sectorData(dump, track, sector);
        const std::int32_t got = image.readAt(record.dataOffset, dest, wanted);
        zeroFrom(dest, got > 0 ? got : 0);
    }
}

// The sectors no record examined gives: zeros in the dump, and, where the
// walk ended within the records examined, missing, as the reader finds them
// nowhere. True when those found lie in the walk in the order R1..R16.
bool finishSectors(int track, const std::int32_t* sectorAt, bool longWalk, std::uint8_t* dump,
                   Fit& fit) {
    bool inOrder = true;
    for (int sector = 0; sector < raw2d::kSectorsPerTrack; ++sector) {
        if (sectorAt[sector] >= 0) {
            inOrder = inOrder && sectorAt[sector] == sector;
            continue;
        }
        zeroFrom(sectorData(dump, track, sector), 0);
        if (!longWalk) {
            add(fit, MisfitKind::sectorMissing, track, idOf(raw2d::sectorAddress(track, sector)));
        }
    }
    return inOrder;
}

// One track of 0..79: its places into `fit`, its sectors into the dump.
void examineTrack(D88Image& image, const ImageHeader& header, int track, std::uint8_t* dump,
                  Fit& fit, Examine purpose) {
    const int before = fit.misfitCount;
    SectorHeader records[kWalkedRecords + 1];
    const std::int32_t listed = image.listSectors(header, track, records, kWalkedRecords + 1);
    if (listed == 0) {
        addEmptyTrack(image, header, track, fit);
        // Nothing to look up: every lookup fails the same way.
        std::memset(sectorData(dump, track, 0), 0, static_cast<std::size_t>(raw2d::kTrackBytes));
        return;
    }
    // A walk past the limit is no real track: one line says so, in place of
    // one for each of its records that is no sector of the track.
    const bool longWalk = listed > kWalkedRecords;
    if (longWalk) {
        add(fit, MisfitKind::longWalk, track, idOf(raw2d::sectorAddress(track, 0)), kWalkedRecords,
            kWalkedRecords);
    }
    std::int32_t sectorAt[raw2d::kSectorsPerTrack];
    examineRecords(image, track, records, longWalk ? kWalkedRecords : listed, longWalk, sectorAt,
                   dump, fit);
    const bool inOrder = finishSectors(track, sectorAt, longWalk, dump, fit);
    if (fit.misfitCount == before) {
        if (!inOrder && fit.dropped.reorderedTracks++ == 0) {
            fit.dropped.firstReordered = track;
        }
        return;
    }
    if (purpose == Examine::lossy) {
        // What the dump holds of a track that does not fit is what the
        // reader finds for each of its IDs, however far its walk goes.
        for (int sector = 0; sector < raw2d::kSectorsPerTrack; ++sector) {
            const bool examined = sectorAt[sector] >= 0 || !longWalk;
            zeroFrom(sectorData(dump, track, sector), 0);
            lookUpSector(image, header, track, sector, examined, dump, fit);
        }
    }
}

}  // namespace

void examineImage(D88Image& image, const ImageHeader& header, std::uint8_t* dump, Fit& fit,
                  Examine purpose) {
    // Each track writes every byte of its part of the dump, zeros included.
    fit.misfitCount = 0;
    fit.dropped = Dropped();
    std::snprintf(fit.dropped.name, sizeof fit.dropped.name, "%s", header.name);
    fit.dropped.writeProtect = header.writeProtect;
    fit.dropped.media = header.media;
    for (int track = 0; track < raw2d::kTracks; ++track) {
        examineTrack(image, header, track, dump, fit, purpose);
    }
    // Past track 79 only whether a track holds a record matters: its first
    // is enough, so that a hostile file's walks cost nothing there.
    for (int track = raw2d::kTracks; track < D88Image::kTrackSlots; ++track) {
        SectorHeader first;
        if (image.listSectors(header, track, &first, 1) > 0) {
            SectorHeader id{};
            id.c = static_cast<std::uint8_t>(track / raw2d::kHeads);
            id.h = static_cast<std::uint8_t>(track % raw2d::kHeads);
            add(fit, MisfitKind::pastLastTrack, track, id);
        }
    }
}

namespace {

// The oddity of d88info that names the same place, where there is one.
bool asOddity(const Misfit& m, Oddity& odd) {
    const auto sector = [&m](OddityCode code, std::int64_t value) {
        return sectorOddity(code, m.track, -1, m.c, m.h, m.r, m.n, value);
    };
    const auto wholeTrack = [&m](OddityCode code, std::int64_t value, std::int64_t second) {
        Oddity track;
        track.code = code;
        track.track = m.track;
        track.value = value;
        track.second = second;
        return track;
    };
    switch (m.kind) {
        case MisfitKind::trackOutside:
            odd = wholeTrack(OddityCode::trackOutsideImage, m.value, m.second);
            return true;
        case MisfitKind::trackPastFile:
            odd = wholeTrack(OddityCode::trackPastFile, m.value, 0);
            return true;
        case MisfitKind::trackEmpty:
            odd = wholeTrack(OddityCode::trackEmpty, 0, 0);
            return true;
        case MisfitKind::longWalk:
            odd = wholeTrack(OddityCode::trackLongWalk, m.value, m.second);
            odd.flag = true;  // the walk was followed no further
            return true;
        case MisfitKind::sectorRange:
            odd = sector(OddityCode::sectorOutsideRange, 0);
            return true;
        case MisfitKind::duplicate:
            odd = sector(OddityCode::sectorDuplicate, 0);
            return true;
        case MisfitKind::dataSize:
            odd = sector(OddityCode::sectorSize, m.value);
            return true;
        case MisfitKind::dataCut:
            odd = sector(OddityCode::sectorCut, 0);
            return true;
        case MisfitKind::deleted:
            odd = sector(OddityCode::sectorDeleted, m.value);
            return true;
        case MisfitKind::status:
            odd = sector(OddityCode::sectorStatus, m.value);
            return true;
        case MisfitKind::trackAbsent:
        case MisfitKind::pastLastTrack:
        case MisfitKind::sectorMissing:
        case MisfitKind::extraSector:
        case MisfitKind::sizeCode:
        case MisfitKind::density:
            break;
    }
    return false;
}

bool namesWholeTrack(MisfitKind kind) {
    return kind == MisfitKind::trackAbsent || kind == MisfitKind::pastLastTrack;
}

// Whether two places say the same of two whole tracks, for a run: the
// kinds only a 2D disk has words for by their kind, the rest as d88info's
// oddities (sameTrackOddity).
bool sameWholeTrack(const Misfit& a, const Misfit& b) {
    if (a.kind != b.kind) {
        return false;
    }
    if (namesWholeTrack(a.kind)) {
        return true;
    }
    Oddity first;
    Oddity next;
    return asOddity(a, first) && asOddity(b, next) && sameTrackOddity(first, next);
}

}  // namespace

std::size_t formatMisfit(const Misfit& m, char* text, std::size_t size) {
    Oddity odd;
    if (asOddity(m, odd)) {
        return formatOddity(odd, text, size);
    }
    // The rest only a 2D disk makes a misfit of, or words of a broken run.
    char what[80];
    switch (m.kind) {
        case MisfitKind::trackAbsent:
            std::snprintf(what, sizeof what, "track absent");
            break;
        case MisfitKind::pastLastTrack:
            std::snprintf(what, sizeof what, "holds sector records; a 2D disk has tracks 0..79");
            break;
        case MisfitKind::sectorMissing:
            std::snprintf(what, sizeof what, "sector missing");
            break;
        case MisfitKind::extraSector:
            std::snprintf(
                what, sizeof what, "not this track's C and H (track %d of a 2D disk is C%d H%d)",
                static_cast<int>(m.track), m.track / raw2d::kHeads, m.track % raw2d::kHeads);
            break;
        case MisfitKind::sizeCode:
            std::snprintf(what, sizeof what, "size code %d, not %d", static_cast<int>(m.value),
                          raw2d::kSizeCode);
            break;
        case MisfitKind::density:
            std::snprintf(what, sizeof what,
                          m.value == kSingleDensity ? "single density (density byte 0x%02X)"
                                                    : "density byte 0x%02X",
                          static_cast<unsigned>(m.value));
            break;
        default:
            what[0] = '\0';
            break;
    }
    Oddity place;
    place.track = m.track;
    if (!namesWholeTrack(m.kind)) {
        place.c = m.c;
        place.h = m.h;
        place.r = m.r;
        place.n = m.n;
    }
    char lead[kOddityTextBytes];
    formatOddityPlace(place, lead, sizeof lead);
    const int length = std::snprintf(text, size, "%s%s", lead, what);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

int misfitRunLength(const Fit& fit, int at) {
    if (at < 0 || at >= fit.misfitCount) {
        return 0;
    }
    const Misfit& first = fit.misfits[at];
    int count = 1;
    while (at + count < fit.misfitCount) {
        const Misfit& next = fit.misfits[at + count];
        if (next.track != first.track + count || !sameWholeTrack(first, next)) {
            break;
        }
        ++count;
    }
    return count;
}

std::size_t formatMisfitRun(const Misfit* misfits, int count, char* text, std::size_t size) {
    const Misfit& first = misfits[0];
    if (count <= 1) {
        return formatMisfit(first, text, size);
    }
    const int last = misfits[count - 1].track;
    Oddity odd;
    if (asOddity(first, odd)) {
        return formatTrackRun(odd, last, text, size);
    }
    char lead[kOddityTextBytes];
    formatTrackRunPlace(first.track, last, lead, sizeof lead);
    const char* what = first.kind == MisfitKind::trackAbsent
                           ? "absent"
                           : "hold sector records; a 2D disk has tracks 0..79";
    const int length = std::snprintf(text, size, "%s%s", lead, what);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace to2d
