// What a D88 image gives as a raw 2D dump (see raw_2d.h), and every place
// where it does not fit one.
//
// A D88 image converts without loss when its tracks 0..79 hold exactly the
// 2D geometry's sectors: on track t the sectors C t/2, H t%2, R 1..16, N 1,
// each once, each with 256 data bytes in the file, double density, no
// deleted-data mark, status 0, and nothing else; and no track past 79 holds
// a record. A sector is what the reader's walk finds (listSectors), the
// first record with the ID being the one a lookup finds. A track's walk is
// followed for its first kWalkedRecords records: more than any real track
// holds, and enough to show that a longer one holds more than 16 sectors,
// so that a hostile file costs at most that many records a track to
// examine. What a lossy dump holds of a track that does not fit is what the
// reader's lookup of each of its 16 IDs finds, however far its walk goes
// (see examineImage).
//
// Besides the sectors a dump keeps nothing of the image: its name, write
// protection and media byte, and the order of the sectors on a track, are
// listed as dropped where they say anything but what the dump's own D88
// image says (see Dropped).
//
// No heap, no exceptions: the caller provides the dump and the findings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/d88_image.h"
#include "image/raw_2d.h"

namespace to2d {

// Records of a track's walk looked at; one more tells a walk that goes on.
constexpr std::int32_t kWalkedRecords = 64;

enum class MisfitKind : std::uint8_t {
    // A track of 0..79 without records, for the reader's reason.
    trackAbsent,    // its track table entry is 0
    trackOutside,   // value: its offset, past the image's end (second: the disk size)
    trackPastFile,  // value: its offset, past the end of the file
    trackEmpty,     // its first record counts 0 sectors
    longWalk,       // its walk goes on past kWalkedRecords records
    pastLastTrack,  // a track past 79 holds sector records
    // A sector of the 2D geometry that no record of the walk carries (that
    // the reader's lookup does not find, for a long walk in a lossy dump).
    sectorMissing,
    // A record of the walk that is none of its track's 2D sectors.
    extraSector,  // another C or H
    sectorRange,  // the track's C and H, R outside 1..16
    sizeCode,     // the right C, H and R with another N
    duplicate,    // the ID of an earlier record of the walk: the reader finds that one
    // What is odd about the record that is the sector.
    dataSize,  // value: the data size, not 256
    dataCut,   // the file ends inside its data
    density,   // value: the density byte, not 0x00
    deleted,   // value: the deleted-data mark
    status,    // value: the status byte
};

// One place that does not fit. track is the track index; c, h, r, n the
// record's ID (for a track: its C and H).
struct Misfit {
    MisfitKind kind = MisfitKind::trackAbsent;
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 0;
    std::uint8_t n = 0;
    std::int16_t track = 0;
    std::int32_t value = 0;
    std::int32_t second = 0;
};

// Enough for every place one image can give: per track, five oddities of
// each record walked, two for each sector past them (missing, or short and
// cut) and a line for the track itself; one for each slot past 79.
constexpr int kMaxMisfits =
    raw2d::kTracks * (kWalkedRecords * 5 + raw2d::kSectorsPerTrack * 2 + 1) +
    (D88Image::kTrackSlots - raw2d::kTracks);

// The image's own facts a dump cannot keep, where they differ from the
// dump's D88 image: an empty name, write protect 0, media 0x00, and the
// sectors of each track in order R1..R16.
struct Dropped {
    char name[D88Image::kNameBytes + 1] = {};  // "" when empty
    int writeProtect = 0;
    int media = 0;
    int reorderedTracks = 0;  // fitting tracks whose sectors lie in another order
    int firstReordered = -1;  // the first of them
    bool any() const {
        return name[0] != '\0' || writeProtect != 0 || media != raw2d::kMedia ||
               reorderedTracks > 0;
    }
};

struct Fit {
    int misfitCount = 0;  // every place found
    Misfit misfits[kMaxMisfits];
    Dropped dropped;
    bool fits() const { return misfitCount == 0; }
};

// What examineImage is for: to refuse an image that does not fit (its
// places named, `dump` left as it comes), or to write it all the same.
enum class Examine { toRefuse, lossy };

// Examines the image of `header` (read from `image`) as a 2D disk. Fills `fit`
// with every place that does not fit, in track order, and what the
// conversion drops, and `dump` (raw2d::kFileBytes bytes) with what each
// sector of the geometry gives as the reader's lookup of its ID finds it:
// its first 256 data bytes, fewer where its data is shorter or the file
// ends inside it, zeros for the rest and for a sector not found. A fitting
// track's sectors are the records its walk lists; with Examine::lossy each
// sector of a track that does not fit is looked up by the reader, so that a
// sector its walk reaches only past the records examined is found as the
// reader finds it (the walk memo bounding the time, see d88_image.h), and
// named missing only when the reader finds it nowhere. With
// Examine::toRefuse no lookup is made and a long walk's sectors past its
// examined records are not named.
void examineImage(D88Image& image, const ImageHeader& header, std::uint8_t* dump, Fit& fit,
                  Examine purpose);

// A place in d88info's words where d88info has them (formatOddity: "track 3:
// C1 H1 R5 N1: deleted-data mark 0x10", "track 7 (C3 H1): holds no sector
// records"), in those of a broken run for a track or a sector that is not
// there ("track 16 (C8 H0): track absent", "...: sector missing"), and in
// those of a 2D disk for the rest ("...: size code 2, not 1"). Writes at
// most `size` bytes, always zero-terminated (nothing when size is 0);
// returns the text's full length.
constexpr std::size_t kMisfitTextBytes = 160;
std::size_t formatMisfit(const Misfit& misfit, char* text, std::size_t size);

// Runs of tracks. A track that does not fit as a whole (absent, past the
// image's end or the file's, empty, with a long walk, or holding records
// past 79) is followed in `fit.misfits` by the next track's places: the
// places from misfits[at] on that name consecutive tracks odd alike are one
// run, said in one line. How many places from misfits[at] on are its run: 1
// for a place of a sector, or of a track that no next one is alike.
int misfitRunLength(const Fit& fit, int at);
// The line of a run of `count` places (misfitRunLength's): formatMisfit's
// for one; for several, the tracks as a range in the words of words.h
// (formatTrackRun): "tracks 18-79 (C9 H0 - C39 H1): past the end of the
// file", "tracks 7-9 (C3 H1 - C4 H1): absent". Written as formatMisfit
// writes.
std::size_t formatMisfitRun(const Misfit* misfits, int count, char* text, std::size_t size);

}  // namespace to2d
