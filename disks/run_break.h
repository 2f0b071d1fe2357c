// Where and why a run of sectors broke off, in the words every program of
// the family says it: the reader's RunStop sorted into the few reasons a
// person tells apart ("track absent", "sector short", ...), each with a
// stable snake_case code for machine-readable reports and one line of text
// ("sector short (128 of 256 bytes) at track 16 (C8 H0 R3)").
//
// Nothing here allocates, throws or prints: the text is written into the
// caller's buffer, so that d88cut, whose own code allocates nothing, says a
// break in the same words as d88info.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/d88_image.h"

// Why a run of sectors stopped before it delivered all it was asked for.
enum class BreakReason {
    none,           // the run delivered every byte
    sizeCode,       // N outside what a byte count can hold: nothing is read
    trackAbsent,    // the track table holds 0 for it (or the index is past 163)
    trackOutside,   // its offset lies past the image's disk size, so the reader ignores it
    trackPastFile,  // its offset passes the checks but no sector header is in the file there
    trackEmpty,     // the track holds no sector records
    sectorMissing,  // no sector of the track carries the ID
    sectorShort,    // the sector is there but gives fewer bytes than the run takes from it
};

// Where and why a run broke off, and what the broken sector still gave.
struct RunBreak {
    BreakReason reason = BreakReason::none;
    SectorAddress at = {0, 0, 0, 0, 0};
    std::int32_t wanted = 0;    // bytes the run takes from that sector
    std::int32_t got = 0;       // bytes it copied all the same (sectorShort only)
    std::int32_t dataSize = 0;  // the sector's data size field (sectorShort only)
    bool cutByFileEnd = false;  // the file ends inside its data, or inside the track
};

// The break a reader's RunStop describes (reason none when the run
// delivered all).
RunBreak runBreakOf(const RunStop& stop);

// The stable snake_case code of a reason ("track_absent", ...), as JSON
// reports give it.
const char* breakReasonCode(BreakReason reason);

// Enough for the text of any break, whatever its numbers.
constexpr std::size_t kRunBreakTextBytes = 128;
constexpr std::size_t kSectorAddressTextBytes = 64;

// "track 16 (C8 H0 R3)": a sector's place as a run looks for it. Writes at
// most `size` bytes, the text cut short if need be and always
// zero-terminated (nothing when size is 0); returns the text's full length.
std::size_t formatSectorAddress(const SectorAddress& at, char* text, std::size_t size);

// The reason alone, without its place: "track absent", "sector short (128
// of 256 bytes, the file ends inside it)"; "complete" for a run that
// delivered all. Written like formatSectorAddress.
std::size_t formatBreakReason(const RunBreak& stop, char* text, std::size_t size);

// "complete" for a run that delivered all, else the reason and the place,
// such as "track absent at track 16 (C8 H0 R3)" or "sector short (128 of
// 256 bytes, the file ends inside it) at track 0 (C0 H0 R2)". Written like
// formatSectorAddress.
std::size_t formatRunBreak(const RunBreak& stop, char* text, std::size_t size);
