// libFuzzer target: takes any bytes as d88conv's input and converts them
// in memory as d88conv does (to_2d.h, raw_2d.h), checking what d88conv
// promises whatever the input:
//   - a D88 image is refused or converted: examined to refuse, it fits
//     exactly when its walks list a 2D disk's sectors and nothing else (told
//     here plainly), or names its places; examined as --lossy it fits or
//     not alike and always gives a dump; a dump that fits is the same
//     either way;
//   - the lossy dump holds, sector by sector, what the reader's lookup of
//     each ID of the 2D geometry finds (zeros for what it finds nowhere);
//   - every place is named in a line of printable ASCII that d88conv's
//     buffer holds whole, and so is every run of places d88conv names in
//     one line (runs of consecutive tracks, which cover the places once);
//   - a dump converted back gives a D88 image that fits, drops nothing and
//     whose every sector equals the dump's, and converting that image again
//     gives the same dump: read from the D88 file d88conv writes for it and
//     from the dump itself under a ".2d" name, which the reader takes for
//     the very same D88 image byte for byte, which d88conv writes.
// The input's last byte chooses: bit 0 takes the input as a raw 2D dump
// (zeros after its end; an input longer than a dump is under a ".2d" name a
// file that the reader reads as D88, and d88conv converts as one only where
// its first header holds together; any other input is
// under a ".d88" name, which the reader reads as a dump only for a
// signature where a dump has one), the rest which
// image of a D88 file has its dump converted back (one an input, as each
// costs a dump and an image written and read). Time is bounded as the
// conversion's own is (64 records examined a track, the walk memo under
// the lookups), and libFuzzer's -timeout holds it to that.
//
// The reader opens a path: the bytes go to files in a scratch folder of
// this process alone.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv/to_2d.h"
#include "fuzz/scratch_folder.h"
#include "image/d88_image.h"
#include "image/raw_2d.h"
#include "image/set_signature.h"

namespace {

std::string scratch;

[[noreturn]] void fail(const char* what, int track = -1, int sector = -1) {
    std::fprintf(stderr, "d88conv_fuzz: %s", what);
    if (track >= 0) {
        std::fprintf(stderr, " (track %d", track);
        if (sector >= 0) {
            std::fprintf(stderr, ", R%d", sector + 1);
        }
        std::fprintf(stderr, ")");
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

std::string save(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::string path = writeScratchFile(scratch, name, data, size);
    if (path.empty()) {
        fail("cannot write a scratch file");
    }
    return path;
}

// Large for a stack: the dumps and images of one input, and what each
// examination finds.
std::uint8_t refusedDump[raw2d::kFileBytes];
std::uint8_t lossyDump[raw2d::kFileBytes];
std::uint8_t againDump[raw2d::kFileBytes];
std::uint8_t wholeImage[raw2d::kImageBytes];
std::uint8_t readImage[raw2d::kImageBytes];
to2d::Fit refusedFit;
to2d::Fit lossyFit;
to2d::Fit againFit;
// The readers of the input and of a dump's files, as the programs keep
// theirs (a reader holds its block).
D88Image inputReader;
D88Image dumpReader;

const std::uint8_t* sectorOf(const std::uint8_t* dump, int track, int sector) {
    return dump + track * raw2d::kTrackBytes + sector * raw2d::kSectorBytes;
}

// Every sector of the dump against what the reader's lookup of its ID finds
// in the image of `header`, zeros after what it copies.
void checkLookups(D88Image& image, const ImageHeader& header, const std::uint8_t* dump,
                  const char* what) {
    for (int track = 0; track < raw2d::kTracks; ++track) {
        for (int sector = 0; sector < raw2d::kSectorsPerTrack; ++sector) {
            std::uint8_t found[raw2d::kSectorBytes] = {};
            (void)image.readSector(header, raw2d::sectorAddress(track, sector), found,
                                   raw2d::kSectorBytes);
            if (std::memcmp(found, sectorOf(dump, track, sector), sizeof found) != 0) {
                fail(what, track, sector);
            }
        }
    }
}

// Whether the image fits a 2D disk, told plainly from its walks: each track
// of 0..79 lists exactly its 16 sectors (C t/2, H t%2, R 1..16 each once,
// N 1), each with 256 data bytes in the file, double density, not deleted,
// status 0; and no later track lists a record.
bool fitsPlainly(D88Image& image, const ImageHeader& header) {
    for (int track = 0; track < D88Image::kTrackSlots; ++track) {
        SectorHeader records[raw2d::kSectorsPerTrack + 1];
        const std::int32_t listed =
            image.listSectors(header, track, records, raw2d::kSectorsPerTrack + 1);
        if (track >= raw2d::kTracks) {
            if (listed != 0) {
                return false;
            }
            continue;
        }
        if (listed != raw2d::kSectorsPerTrack) {
            return false;
        }
        bool seen[raw2d::kSectorsPerTrack] = {};
        for (int i = 0; i < raw2d::kSectorsPerTrack; ++i) {
            const SectorHeader& record = records[i];
            if (record.c != track / raw2d::kHeads || record.h != track % raw2d::kHeads ||
                record.r < 1 || record.r > raw2d::kSectorsPerTrack || seen[record.r - 1] ||
                record.n != raw2d::kSizeCode || record.dataSize != raw2d::kSectorBytes ||
                record.dataOffset + raw2d::kSectorBytes > image.fileSize() || record.density != 0 ||
                record.deleted != 0 || record.status != 0) {
                return false;
            }
            seen[record.r - 1] = true;
        }
    }
    return true;
}

bool sameDropped(const to2d::Dropped& a, const to2d::Dropped& b) {
    return std::strcmp(a.name, b.name) == 0 && a.writeProtect == b.writeProtect &&
           a.media == b.media && a.reorderedTracks == b.reorderedTracks &&
           a.firstReordered == b.firstReordered;
}

// A line d88conv says, in its buffer of kMisfitTextBytes.
void checkLine(const char* text, std::size_t length, int track) {
    if (length == 0 || length >= to2d::kMisfitTextBytes || std::strlen(text) != length) {
        fail("a place's line is empty or longer than d88conv's buffer", track);
    }
    for (std::size_t k = 0; k < length; ++k) {
        if (text[k] < 0x20 || text[k] > 0x7E) {
            fail("a place's line holds a byte that is not printable ASCII", track);
        }
    }
}

// Each place as d88conv names it, and each run of them in one line.
void checkMisfitTexts(const to2d::Fit& fit) {
    if (fit.misfitCount < 0 || fit.misfitCount > to2d::kMaxMisfits) {
        fail("the count of places lies outside the room for them");
    }
    for (int i = 0; i < fit.misfitCount; ++i) {
        const to2d::Misfit& misfit = fit.misfits[i];
        if (misfit.track < 0 || misfit.track >= D88Image::kTrackSlots) {
            fail("a place lies on no track");
        }
        char text[to2d::kMisfitTextBytes];
        checkLine(text, to2d::formatMisfit(misfit, text, sizeof text), misfit.track);
    }
    for (int i = 0; i < fit.misfitCount;) {
        const int run = to2d::misfitRunLength(fit, i);
        if (run < 1 || i + run > fit.misfitCount) {
            fail("a run of places lies outside the places", fit.misfits[i].track);
        }
        char text[to2d::kMisfitTextBytes];
        checkLine(text, to2d::formatMisfitRun(fit.misfits + i, run, text, sizeof text),
                  fit.misfits[i].track);
        i += run;
    }
}

// The dump converted back to the D88 image that stands for it, and that file
// and the dump itself (under a ".2d" name) read and converted again.
void checkRoundTrip(const std::uint8_t* dump) {
    raw2d::composeImage(dump, wholeImage);

    const std::string paths[] = {save("output.d88", wholeImage, sizeof wholeImage),
                                 save("output.2d", dump, raw2d::kFileBytes)};
    for (const bool asDump : {false, true}) {
        D88Image& image = dumpReader;
        // A dump's bytes may also make a D88 file (a first header that holds
        // together): under its ".2d" name it is then read as D88, and is a
        // dump only as the caller says.
        D88Image::Format format = D88Image::Format::byContent;
        if (asDump) {
            if (!image.open(paths[1].c_str())) {
                fail("a dump cannot be opened");
            }
            if (image.container() != D88Image::Container::raw2d) {
                if (image.formatReason() != D88Image::FormatReason::d88Bytes) {
                    fail("a dump under a .2d name is read as D88 for no reason of its bytes");
                }
                format = D88Image::Format::raw2d;
            }
        }
        if (!image.open(paths[asDump ? 1 : 0].c_str(), nullptr, format) ||
            image.imageCount() != 1 || !image.imageHeader(0).readable) {
            fail("a dump's image is not read as one image");
        }
        if (asDump != (image.container() == D88Image::Container::raw2d) ||
            image.fileSize() != raw2d::kImageBytes) {
            fail("a dump's file is not read as its kind");
        }
        if (image.readAt(0, readImage, raw2d::kImageBytes) != raw2d::kImageBytes ||
            std::memcmp(readImage, wholeImage, sizeof readImage) != 0) {
            fail("a dump is not read as the D88 image d88conv writes for it");
        }
        checkLookups(image, image.imageHeader(0), dump,
                     "a dump's image holds another sector than the dump");
        to2d::examineImage(image, image.imageHeader(0), againDump, againFit,
                           to2d::Examine::toRefuse);
        if (!againFit.fits() || againFit.dropped.any()) {
            fail("a dump's image does not fit a 2D disk, or drops something");
        }
        if (std::memcmp(againDump, dump, sizeof againDump) != 0) {
            fail("a dump converted to D88 and back is another dump");
        }
        static_cast<void>(image.open(nullptr));
    }
}

// One image of a D88 file, as d88conv converts it.
void checkImage(D88Image& image, int index, bool roundTrip) {
    const ImageHeader header = image.imageHeader(index);
    if (!header.readable) {
        fail("an indexed image's header cannot be read");
    }
    to2d::examineImage(image, header, refusedDump, refusedFit, to2d::Examine::toRefuse);
    to2d::examineImage(image, header, lossyDump, lossyFit, to2d::Examine::lossy);
    checkMisfitTexts(refusedFit);
    checkMisfitTexts(lossyFit);
    if (refusedFit.fits() != fitsPlainly(image, header)) {
        fail(refusedFit.fits() ? "an image that does not fit a 2D disk is converted"
                               : "an image that fits a 2D disk is refused");
    }
    if (refusedFit.fits() != lossyFit.fits() || lossyFit.misfitCount < refusedFit.misfitCount) {
        fail("--lossy finds other places than a refusal");
    }
    if (!sameDropped(refusedFit.dropped, lossyFit.dropped)) {
        fail("--lossy drops otherwise than a conversion that fits");
    }
    if (refusedFit.fits() && std::memcmp(refusedDump, lossyDump, sizeof lossyDump) != 0) {
        fail("an image that fits gives another dump with --lossy");
    }
    checkLookups(image, header, lossyDump,
                 "a lossy dump holds another sector than the reader finds");
    if (roundTrip) {
        checkRoundTrip(lossyDump);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchFolder("d88conv-fuzz");
    if (scratch.empty()) {
        fail("cannot make a scratch folder");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const unsigned choice = size > 0 ? data[size - 1] : 0u;
    const bool asDump = (choice & 1u) != 0;
    if (asDump && size <= static_cast<std::size_t>(raw2d::kFileBytes)) {
        std::memset(refusedDump, 0, sizeof refusedDump);
        if (size > 0) {
            std::memcpy(refusedDump, data, size);
        }
        checkRoundTrip(refusedDump);
        return 0;
    }

    const std::string path = save(asDump ? "input.2d" : "input.d88", data, size);
    D88Image& image = inputReader;
    if (!image.open(path.c_str())) {
        fail("open refused a file that exists");
    }
    // Longer than a dump, a ".2d" file is D88; of any other name, a file is
    // read as a dump only for a signature where a dump has one.
    const bool dumpByBytes = image.formatReason() == D88Image::FormatReason::dumpBytes;
    if (asDump ? image.container() != D88Image::Container::d88 || !image.raw2dNameOtherSize() ||
                     image.formatReason() != D88Image::FormatReason::longerThanDump
               : image.raw2dNameOtherSize() ||
                     dumpByBytes != (image.container() == D88Image::Container::raw2d)) {
        fail("a file that is no dump is not read as D88");
    }
    if (dumpByBytes && (size < 512 || size > static_cast<std::size_t>(raw2d::kFileBytes) ||
                        setSignatureIndex(data + 256) < 0)) {
        fail("a file is read as a dump of a disk of the set that carries no signature");
    }
    const int count = image.imageCount();
    for (int index = 0; index < count; ++index) {
        checkImage(image, index, index == static_cast<int>(choice >> 1) % count);
    }
    static_cast<void>(image.open(nullptr));
    return 0;
}
