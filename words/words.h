// The words of the family's reports: for every code of findings.h (and of
// the disk set's kinds and a run's breaks, run_break.h) its stable
// snake_case code, as JSON gives it, and its label or line of text for
// people, so that every program names a place and a misfit alike
// ("track 3: C1 H1 R5 N1: status 0xB0", "sector missing at track 16 (C8 H0
// R3)"). Also the one UTF-8 decoder every writer uses.
//
// Nothing here allocates, throws or prints: texts are written into the
// caller's buffer (cut short if need be, always zero-terminated, nothing
// written when the size is 0) and the full length is returned, as snprintf
// does. A program links d88words for these without d88info's model, its
// JSON library or its digests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disks/disk_layouts.h"
#include "disks/run_break.h"
#include "words/findings.h"

// Codes.
const char* sectorFlagCode(unsigned flag);  // of one flag (a single bit): "deleted", ...
const char* trackStateCode(TrackState state);
const char* oddityCode(OddityCode code);  // "sector_status", ...
const char* spanCode(SpanKind kind);      // "trailing", "between"
const char* kindCode(DiskKind kind);  // "disk_a", "disk_b", "disk_c", "user_disk", "unrecognised"
const char* verdictCode(Verdict verdict);
const char* containerCode(
    bool raw2d);  // "d88", "raw_2d"  // "complete", "marked", "cut_short", "not_written"

// A status byte's meaning as a code ("data_crc_error", ...; "normal",
// "deleted_data"); nullptr for a value of no known meaning.
const char* sectorStatusCode(SectorStatus status);

// Labels.
// What a kind of oddity is, in a few words, for the count of those not
// shown ("sectors with a non-zero status").
const char* oddityLabel(OddityCode code);
// The media byte's usual meaning: 2D, 2DD, 2HD, 1D, 1DD, or "unknown".
const char* mediaName(Media media);
// What a file is: "D88", "raw 2D dump".
const char* containerName(bool raw2d);
// A verdict in a few words: "complete", "sectors marked", "cut short",
// "not written".
const char* verdictLabel(Verdict verdict);
// The name of a kind as the reports say it ("disk A (system disk)", ...,
// "unrecognised").
const char* kindName(DiskKind kind);

// Texts.
constexpr std::size_t kOddityTextBytes = 192;
// "C0 H0 R2 N1".
std::size_t formatSectorId(int c, int h, int r, int n, char* text, std::size_t size);
// The line of one oddity: its place and what is odd there, such as "track 3:
// C1 H1 R5 N1: status 0xB0", "track 16 (C8 H0): holds no sector records" or
// "media byte 0x07 has no usual meaning".
std::size_t formatOddity(const Oddity& odd, char* text, std::size_t size);
// The place alone, as an oddity's line begins: "track 3: C1 H1 R5 N1: ",
// "track 16 (C8 H0): ", or nothing for the image as a whole.
std::size_t formatOddityPlace(const Oddity& odd, char* text, std::size_t size);

// Runs of tracks. A run of consecutive tracks odd alike is one line, not
// one a track: a disk cut short after track 17 is "tracks 18-79 (C9 H0 -
// C39 H1): past the end of the file".
// The place of the tracks first..last as such a line begins: "tracks 18-79
// (C9 H0 - C39 H1): "; for one track formatOddityPlace's "track 18 (C9 H0): ".
std::size_t formatTrackRunPlace(int first, int last, char* text, std::size_t size);
// Whether two whole-track oddities say the same of their tracks, so that a
// run may name both: the same code, one a run has words for (a track past
// the image's end or the file's, empty, whose headers disagree or end early,
// whose walk is long), with the same numbers but the tracks' offsets.
bool sameTrackOddity(const Oddity& a, const Oddity& b);
// The line of a run of tracks from first.track to lastTrack, each odd as
// `first` is (sameTrackOddity): "tracks 18-79 (C9 H0 - C39 H1): past the end
// of the file", the offsets left out; for a run of one track, or an oddity
// that is no track's, formatOddity's line of `first`.
std::size_t formatTrackRun(const Oddity& first, int lastTrack, char* text, std::size_t size);

// Characters that change how a terminal or a page shows what follows them
// and so are never shown raw: the C0 controls, DEL, the C1 controls, and the
// bidirectional embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069), with which a name could make a line read backwards.
constexpr bool isHiddenControl(std::uint32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// A status byte by its meaning: "status 0xB0, data CRC error", "status
// 0x10, deleted data", "status 0x00, normal"; "status 0x37" for a value of
// no known meaning.
std::size_t formatSectorStatus(int status, char* text, std::size_t size);

// What marks a sector of a file's run: "status 0xB0, data CRC error at
// track 1 (C0 H1 R5)", "deleted-data mark 0x10 at ...", or both joined by
// "and" (a status 0x10 beside a deleted byte says the mark once).
std::size_t formatMarkedSector(const SectorAddress& at, int status, int deleted, char* text,
                               std::size_t size);

// Readable text. A path, or any bytes meant as text, as it may be shown on
// a terminal or a page: UTF-8 characters as they are; every byte of a
// hidden control or of an invalid sequence as \xHH, so that no byte of a
// file name reaches the terminal raw; and a backslash that could be read as
// the start of an escape (one followed by x, by another backslash or by an
// escape) as \\, so that "\x41" always stands for the byte 0x41 and a name
// written as those four characters shows as "\\x41". Any other backslash
// stays as it is, as in a Windows path.
std::size_t formatReadablePath(const char* bytes, std::size_t size, char* text,
                               std::size_t textSize);
// True when formatReadablePath shows every character of these bytes as it
// is (backslashes aside): well-formed UTF-8 without a hidden control.
bool isShownWhole(const char* bytes, std::size_t size);
// A disk name (or any header bytes) as it may be shown: `decoded`, its text
// as Shift-JIS decodes it (nullptr where it does not decode), shown as
// formatReadablePath shows text; where it does not decode, or holds a
// hidden control, the bytes themselves, printable ASCII as it is and every
// other byte, the backslash too, as \xHH.
std::size_t formatHeaderText(const char* bytes, std::size_t size, const char* decoded,
                             std::size_t decodedSize, char* text, std::size_t textSize);

// Why a file did not open: for input that cannot seek and that no folder
// took the copy of, each folder tried and why ("no folder takes its copy
// (/tmp: Read-only file system)"); else the system's words where it gave an
// error number ("No such file or directory"), else the reader's reason
// ("not found", "too large", ...).
std::size_t formatOpenFailure(const OpenFailure& why, char* text, std::size_t size);

// UTF-8. The length of the well-formed sequence that starts bytes[at] (of
// `size`), 0 where none does (a stray byte, an overlong form, a surrogate,
// anything past U+10FFFF, a sequence the end cuts), with its code point.
std::size_t utf8Sequence(const char* bytes, std::size_t size, std::size_t at, std::uint32_t& point);
