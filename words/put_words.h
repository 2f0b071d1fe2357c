// The words of d88put's refusals: each refusal is a code with its numbers
// and names, and this one function phrases it, so that the command line
// and the page say the same sentence and nobody edits one. Images count
// from 1 here, as everywhere a person reads them: image 1 is the file's
// first. The facts themselves count from 0, as the reader does.
//
// Nothing here allocates, throws or prints: the text is written into the
// caller's buffer (cut short if need be, always zero-terminated, nothing
// written when the size is 0) and its full length returned, as snprintf
// does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disks/disk_layouts.h"
#include "disks/run_break.h"

enum class PutRefusalCode {
    notAnEntry,          // no table of disk A, B or C has the name
    noSuchDisk,          // the name is an entry, but no image is its disk
    givenTwice,          // another file of the same name came before it
    tooLarge,            // longer than the entry
    tooSmall,            // shorter than the entry, and no padding asked for
    runBreaks,           // the entry's run breaks off in an image
    writtenTwice,        // its run reaches one byte of the file twice
    overHeader,          // it would write over a record's or an image's header
    changesSignature,    // it would change the bytes an image is recognised by
    differs,             // it and another write want different bytes at one place
    alsoChanges,         // it would change another file that d88cut cuts
    unplaced,            // a walk too long to check, or too many records in all
    readsBackOtherwise,  // the new file, read back, is not what the plan made
};

// Whose header a write would lie over (overHeader), or what of the new
// file read back otherwise (readsBackOtherwise).
enum class PutPart {
    imageHeader,  // the header of image `otherImage`
    record,       // the header of record `id` on track `track` of `otherImage`
    walkEnd,      // the header at which the walk through `track` of `otherImage` ends
    signature,    // the signature sector of image `otherImage`
    filePut,      // `otherName` of `otherImage`, a file put
    otherFile,    // `otherName` of `otherImage`, a file not put
};

// A refusal's facts. The texts are the caller's, zero-terminated, and live
// while the facts are phrased; a text not used by the code may be "".
struct PutRefusalFacts {
    PutRefusalCode code = PutRefusalCode::notAnEntry;
    const char* path = "";       // the FILE as shown (a readable path); "" for none
    const char* name = "";       // its entry's name; notAnEntry: the base name, readable
    const char* otherPath = "";  // givenTwice: the FILE of that name given first; notAnEntry:
                                 // how to give it as otherName (NAME=PATH)
    const char* otherName = "";  // differs: the other file; alsoChanges, readsBackOtherwise: the
                                 // file changed; notAnEntry: the file its name may mean, or ""
    std::int64_t size = 0;       // tooLarge, tooSmall: the FILE's size; -1: more than entrySize
    std::int64_t entrySize = 0;  // tooLarge, tooSmall: what the entry holds
    int image = 0;               // the image of `at` (from 0); unplaced: the image walked
    int otherImage = 0;          // the image of `otherAt`, of the header, of the file changed
    DiskKind otherKind = DiskKind::unrecognised;  // alsoChanges, readsBackOtherwise: its disk
    SectorAddress at = {0, 0, 0, 0, 0};           // the sector of the file written there
    SectorAddress otherAt = {0, 0, 0, 0, 0};      // writtenTwice, differs: the other sector
    std::int64_t offset = 0;              // where in the file (writtenTwice, overHeader, differs)
    PutPart part = PutPart::imageHeader;  // overHeader, readsBackOtherwise
    int track = 0;                        // overHeader, unplaced: the track walked
    std::uint8_t id[4] = {0, 0, 0, 0};    // overHeader of a record: its C, H, R, N
    RunBreak runBreak;                    // runBreaks: where and why the run breaks off
    const DiskSignature* signature = nullptr;  // changesSignature: the image's, or nullptr
    std::int64_t limit = 0;                    // unplaced: the most records that can be checked
    bool everyRecord = false;                  // unplaced: the walks in all pass more than `limit`
};

// The refusal as one line, without the program's name and without a line
// feed: "edits/PROG2: 4000 bytes, but PROG2 holds 4096 (--pad fills it up
// with zeros)", "edits/PROG: PROG would also change TEMBRA1 of image 1,
// disk B", "image 1: the walk through track 21 passes more than 4096
// records, too many to check".
std::size_t formatPutRefusal(const PutRefusalFacts& facts, char* text, std::size_t size);
