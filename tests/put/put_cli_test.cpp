// d88put run as the built executable in a fresh folder, beside the real
// d88cut: files cut, edited, put back and cut again; every refusal and
// what it leaves (nothing); OUT and IMAGE the same file; an interrupted
// run; the exit statuses and the exact bytes of every message.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using FileSet = std::map<std::string, Bytes>;

// One file of a disk as the tests expect to find it: where its first sector lies and how long it
// is. `track` is an index that counts both heads, from 0, while `sector` counts from 1 as the R of
// a record does. `name` is a bare pointer and must outlive the entry.
struct Entry {
    const char* name;
    int track;
    int sector;
    std::size_t size;
};

// The files of disks A, B and C, written out here from the disks'
// documented layout rather than taken from the program's tables.
std::vector<Entry> entriesOf(const char* signature) {
    // This compares pointers, not text, so a caller has to hand over one of the signature
    // constants itself. A copy of the same characters would match neither test and fall through to
    // disk C's list.
    if (signature == kSystemDiskSignature) {
        return {{"PROG", 0, 2, 12800},     {"PROG2", 21, 5, 4096},  {"PSGDRV", 78, 1, 1536},
                {"OPMDRV", 78, 7, 1536},   {"OP", 3, 3, 24576},     {"NORMAL1", 28, 5, 16384},
                {"NORMAL2", 32, 5, 49152}, {"FENU1", 44, 5, 24576}, {"FENU2", 50, 5, 32768},
                {"FENU3", 58, 5, 32768}};
    }
    if (signature == kDiskBSignature) {
        return {{"TEMBRA1", 0, 3, 24576}, {"TEMBRA2", 16, 3, 12288}, {"TEMBRA3", 6, 3, 40960}};
    }
    // Entry keeps only a pointer, so these have to be literals: a name put together from k in a
    // std::string would be gone before the caller reads it.
    static const char* const names[] = {"KALOVEN4",  "KALOVEN5",  "KALOVEN6",  "KALOVEN7",
                                        "KALOVEN8",  "KALOVEN9",  "KALOVEN10", "KALOVEN11",
                                        "KALOVEN12", "KALOVEN13", "KALOVEN14", "KALOVEN15"};
    std::vector<Entry> entries = {
        {"KALOVEN1", 11, 2, 16384}, {"KALOVEN2", 2, 10, 34816}, {"KALOVEN3", 36, 2, 49152}};
    // KALOVEN4 starts at track 2 * 4 + 41 = 49, KALOVEN5 at 51 and KALOVEN15 at 71. Each holds
    // 8192 bytes, 32 sectors or two whole tracks, so the twelve lie end to end, and the file
    // behind each one is the first to suffer from a write that runs on.
    for (int k = 4; k <= 15; ++k) {
        entries.push_back({names[k - 4], 2 * k + 41, 1, 8192});
    }
    return entries;
}

// In a built D88 file a sector is a record: 16 bytes of header, then the data.
constexpr std::size_t kRecordBytes = 16 + kSetSectorBytes;
// The length of one whole disk of the set, so that in a file joined from such disks disk number d,
// counted from 0, starts at d * kImageBytes.
constexpr std::size_t kImageBytes =
    D88Builder::kHeaderBytes + kSetTracks * kSetSectorsPerTrack * kRecordBytes;

// Where the data of sector R of track t starts in a disk built by
// setDiskBuilder that starts at `base`.
std::size_t dataOffset(std::size_t base, int track, int sector) {
    // Whole tracks before this one, then the sectors before R, each a full record, and last the 16
    // header bytes of the record itself. Track 21, R5 has 21 * 16 + 4 = 340 records before it, so
    // its data starts 340 * 272 + 16 = 92496 bytes past the disk's header.
    return base + D88Builder::kHeaderBytes +
           (static_cast<std::size_t>(track) * kSetSectorsPerTrack +
            static_cast<std::size_t>(sector - 1)) *
               kRecordBytes +
           16;
}

// Reads the content of everything it lists, so the folder must hold nothing whose reading waits or
// never ends. A folder inside is entered with empty bytes and not looked into. The map sorts by
// name, whatever order the system lists them in.
FileSet filesIn(const std::string& folder) {
    FileSet set;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        set[entry.path().filename().string()] =
            entry.is_directory() ? Bytes{} : readFile(entry.path().string());
    }
    return set;
}

// The names come sorted from filesIn's map, so that a test can compare a whole listing at once and
// see any file left over, a temporary included.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : filesIn(folder)) {
        names.push_back(entry.first);
    }
    return names;
}

// Gives each test a working folder of its own. A test writes an image there, makes its FILEs with
// edit, runs the program through put and looks at the result with cut, so what was put is judged
// by d88cut and not by what d88put says of itself. The program runs inside the folder, so paths in
// arguments and messages are relative.
class PutCommandLine : public ::testing::Test {
protected:
    // d88put in the working folder.
    ToolRun put(const std::vector<std::string>& arguments) {
        return runTool(programPath(Program::d88put), work.path(), arguments);
    }
    // What d88cut writes from an image of the working folder, cut in a
    // fresh folder of its own.
    FileSet cut(const std::string& image) {
        const TempDir out;
        const ToolRun run = runTool(toolPath(), out.path(), {work.file(image)});
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. A failed
        // cut is therefore recorded, and the caller goes on with whatever files there are; its
        // at() then throws for a missing one.
        EXPECT_EQ(run.status, 0) << run.err;
        return filesIn(out.path());
    }
    // A FILE to put: `bytes` as edits/NAME in the working folder.
    std::string edit(const std::string& name, const Bytes& bytes) {
        // This is no error when the folder is already there, so edit can be called many times in
        // one test. The path goes back relative because d88put repeats it in its messages as it
        // was given.
        std::filesystem::create_directories(work.file("edits"));
        work.write("edits/" + name, bytes);
        return "edits/" + name;
    }
    std::string usage() {
        return "Usage: " + usageName(Program::d88put) +
               " [-f] [--pad] [--dry-run] [--format d88|2d] IMAGE OUT FILE...\n";
    }

    TempDir work;
};

// The exclusive or with 0xA5 changes every byte from `from` on, whatever its value, so an edit
// that did not arrive cannot look like one that did. A second call with the same `from` gives the
// old bytes back.
Bytes flipped(const Bytes& bytes, std::size_t from = 0) {
    Bytes out = bytes;
    for (std::size_t k = from; k < out.size(); ++k) {
        out[k] = static_cast<std::uint8_t>(out[k] ^ 0xA5);
    }
    return out;
}

}  // namespace

// The round trip over four images joined in one file. It is checked from two sides: by position,
// that no byte outside the files' own sectors moved, and by content, that d88cut finds each edit
// whole.
TEST_F(PutCommandLine, EveryFileCutEditedAndPutBackIsWhatD88cutCutsAgain) {
    const char* const signatures[] = {kSystemDiskSignature, kDiskBSignature, kDiskCSignature};
    std::vector<Bytes> images;
    for (std::uint32_t k = 0; k < 3; ++k) {
        images.push_back(setDiskBuilder(flatDisk(60 + k, signatures[k]), "DISK").build());
    }
    images.push_back(setDiskBuilder(flatDisk(63, kUserDiskSignature), "USER").build());
    const Bytes set = concat(images);
    work.write("set.d88", set);

    // Every file of the three disks cut, edited (every byte but PROG's
    // signature, so that PROG and OP still agree on the sector they share)
    // and put back in one run.
    const FileSet cutFiles = cut("set.d88");
    // 10 files of disk A, 3 of disk B and 15 of disk C; the user disk at the end adds none.
    ASSERT_EQ(cutFiles.size(), 28u);
    std::vector<std::string> arguments = {"set.d88", "new.d88"};
    std::string lines;
    FileSet edited;
    std::set<std::size_t> allowed;  // the data bytes of every entry's sectors
    for (int d = 0; d < 3; ++d) {
        const char* const kinds[] = {"disk A (system disk)", "disk B", "disk C"};
        for (const Entry& entry : entriesOf(signatures[d])) {
            // PROG's 50 sectors from track 0, R2 end with track 3, R3, which is where OP starts.
            // As both files are flipped with the same value, they give that sector the same new
            // bytes; edits that differed there would contradict each other.
            const Bytes bytes =
                flipped(cutFiles.at(entry.name), std::string(entry.name) == "PROG" ? 15 : 0);
            edited[entry.name] = bytes;
            arguments.push_back(edit(entry.name, bytes));
            // One line for each file, in the order of the arguments. The track index is told as
            // cylinder and head, halved and its lowest bit: 21 becomes C10 H1. Images are counted
            // from 1.
            lines += std::string("put ") + entry.name + " into image " + std::to_string(d + 1) +
                     ", " + kinds[d] + ", at track " + std::to_string(entry.track) + " (C" +
                     std::to_string(entry.track >> 1) + " H" + std::to_string(entry.track & 1) +
                     " R" + std::to_string(entry.sector) + "): " + std::to_string(entry.size) +
                     " bytes\n";
            int track = entry.track;
            int sector = entry.sector;
            // Follows the file as it lies on the disk: after the last sector of a track comes R1
            // of the next track index. KALOVEN2 has 136 sectors from track 2, R10: seven on track
            // 2, eight full tracks, and the last one at track 11, R1.
            for (std::size_t done = 0; done < entry.size; done += 256) {
                for (std::size_t k = 0; k < 256; ++k) {
                    allowed.insert(
                        dataOffset(static_cast<std::size_t>(d) * kImageBytes, track, sector) + k);
                }
                if (++sector > kSetSectorsPerTrack) {
                    sector = 1;
                    ++track;
                }
            }
        }
    }
    const ToolRun run = put(arguments);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, lines);
    // This comes after the two comparisons, so that a run that failed shows its messages before
    // the test stops.
    ASSERT_EQ(run.status, 0);

    EXPECT_EQ(readFile(work.file("set.d88")), set);
    const Bytes out = readFile(work.file("new.d88"));
    ASSERT_EQ(out.size(), set.size());
    // A change in a record header, a disk header, a sector that belongs to no listed file or any
    // part of the user disk lands outside `allowed` and stops the test at that byte.
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (out[k] != set[k]) {
            ASSERT_EQ(allowed.count(k), 1u) << "byte " << k << " changed";
        }
    }
    const FileSet again = cut("new.d88");
    ASSERT_EQ(again.size(), 28u);
    for (const auto& [name, bytes] : edited) {
        // The comparison is made inside EXPECT_TRUE so that a failure names the file; EXPECT_EQ
        // would print two lists of up to 49152 bytes.
        EXPECT_TRUE(again.at(name) == bytes) << name;
    }
}

// The refusals that come from the FILEs or from the image's own state. Each case is one run on the
// same three images, and beside the message it is checked that the folder lists the same names and
// that IMAGE has the same bytes.
TEST_F(PutCommandLine, EachRefusalSaysWhyAndWritesNothing) {
    // Image 0: disk C with track 51 inside the last sector of track 50;
    // image 1: disk A; image 2: disk B without track 16.
    const Bytes flatC = flatDisk(70, kDiskCSignature);
    D88Builder diskC = setDiskBuilder(flatC, "C");
    putTrackInsideASector(diskC, flatC, 50, 51);
    D88Builder diskB = setDiskBuilder(flatDisk(72, kDiskBSignature), "B");
    // TEMBRA2 starts on track 16, at R3, so its very first sector is missing. The messages count
    // images from 1, which makes this disk their image 3.
    diskB.dropTrack(16);
    const Bytes set =
        concat({diskC.build(), setDiskBuilder(flatDisk(71, kSystemDiskSignature), "A").build(),
                diskB.build()});
    work.write("set.d88", set);
    // Where track 51's first record header lies: 128 bytes into the data of track 50, R16. That is
    // the last sector of KALOVEN4 (tracks 49 and 50), so putting KALOVEN4 would write over the
    // header and reach into KALOVEN5, which starts on track 51. The disk is the first in the file,
    // hence the base 0.
    const std::string header = std::to_string(dataOffset(0, 50, 16) + 128);
    const std::string nothing = "d88put: nothing written\n";
    // A short file is told of --pad, a file that is too long is not, since padding cannot help it.
    // With several FILEs the messages follow the order of the arguments, and one bad FILE is
    // enough to hold back the others: in the last case PSGDRV is right and still not put.
    const struct {
        std::vector<std::pair<std::string, std::size_t>> files;  // name, size
        std::string err;
    } cases[] = {
        {{{"PROG2", 4000}},
         "d88put: edits/PROG2: 4000 bytes, but PROG2 holds 4096 (--pad fills it up with "
         "zeros)\n"},
        {{{"PROG2", 4097}}, "d88put: edits/PROG2: 4097 bytes, but PROG2 holds 4096\n"},
        {{{"README", 10}}, "d88put: edits/README: \"README\" is no file of disk A, B or C\n"},
        {{{"TEMBRA2", 12288}},
         "d88put: edits/TEMBRA2: TEMBRA2 is damaged in image 3: track absent at track 16 (C8 H0 "
         "R3)\n"},
        {{{"KALOVEN4", 8192}},
         "d88put: edits/KALOVEN4: KALOVEN4's sector track 50 (C25 H0 R16) of image 1 lies over "
         "the header of record C25 H1 R1 N1 on track 51 of image 1 (offset " +
             header +
             ")\n"
             "d88put: edits/KALOVEN4: KALOVEN4 would also change KALOVEN5 of image 1, disk C\n"},
        {{{"FENU1", 24576}, {"PSGDRV", 1536}, {"../edits/FENU1", 24576}},
         "d88put: edits/../edits/FENU1: FENU1 is given twice (first as edits/FENU1)\n"},
        // Every refusal is told, and the good files are not put either.
        {{{"PSGDRV", 1536}, {"OPMDRV", 1535}, {"TEMBRA1", 1}, {"NONE", 0}},
         "d88put: edits/OPMDRV: 1535 bytes, but OPMDRV holds 1536 (--pad fills it up with "
         "zeros)\n"
         "d88put: edits/TEMBRA1: 1 bytes, but TEMBRA1 holds 24576 (--pad fills it up with "
         "zeros)\n"
         "d88put: edits/NONE: \"NONE\" is no file of disk A, B or C\n"},
    };
    for (const auto& c : cases) {
        // The edits of the case before would otherwise still lie in the folder and could stand in
        // for a file that this case does not make.
        std::filesystem::remove_all(work.file("edits"));
        std::vector<std::string> arguments = {"set.d88", "out.d88"};
        for (const auto& [name, size] : c.files) {
            // A name that starts with ../ is not written but only spelled: edits/../edits/FENU1
            // leads to the file that an earlier name of the same case has made. That gives one
            // file by two paths, and the message has to quote the second one as it was typed.
            arguments.push_back(name.rfind("../", 0) == 0 ? "edits/" + name
                                                          : edit(name, filled(size, 0x5A)));
        }
        SCOPED_TRACE(arguments[2]);
        // Listed once the edits are in place, so that the only names that can differ afterwards
        // are those the run made.
        const std::vector<std::string> before = namesIn(work.path());
        const ToolRun run = put(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err + nothing);
        EXPECT_EQ(namesIn(work.path()), before);
        EXPECT_EQ(readFile(work.file("set.d88")), set);
    }
}

TEST_F(PutCommandLine, AFileThatCannotBeReadIsRefusedWithTheReason) {
    work.write("a.d88", setDiskBuilder(flatDisk(73, kSystemDiskSignature), "A").build());
    const ToolRun run = put({"a.d88", "out.d88", "edits/NORMAL2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "d88put: cannot open edits/NORMAL2: No such file or directory\n"
              "d88put: nothing written\n");
    // IMAGE and FILE are both missing here, and only IMAGE is told: without an image the FILEs are
    // not reported on. This message also stands without the line about nothing being written.
    const ToolRun image = put({"missing.d88", "out.d88", "edits/NORMAL2"});
    EXPECT_EQ(image.status, 1);
    EXPECT_EQ(image.err, "d88put: cannot open missing.d88: No such file or directory\n");
    // No edits folder either: this test never calls edit, and d88put must not create anything on
    // the way to a refusal.
    EXPECT_EQ(namesIn(work.path()), std::vector<std::string>{"a.d88"});
}

TEST_F(PutCommandLine, AnExistingOutIsKeptUnlessForced) {
    const Bytes flat = flatDisk(74, kSystemDiskSignature);
    work.write("a.d88", setDiskBuilder(flat, "A").build());
    // Five bytes that cannot be a disk, so that a kept file and a replaced one are easily told
    // apart.
    work.write("out.d88", filled(5, 0x01));
    const std::string drv = edit("PSGDRV", filled(1536, 0x77));
    const ToolRun kept = put({"a.d88", "out.d88", drv});
    // A refused OUT is status 2, while a refused FILE or IMAGE is status 1; the FILE given here is
    // in order.
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(
        kept.err,
        "d88put: out.d88: not written: it exists (-f replaces it)\nd88put: nothing written\n");
    EXPECT_EQ(readFile(work.file("out.d88")), filled(5, 0x01));
    for (const char* force : {"-f", "--force"}) {
        // Written anew for each spelling of the option, so that the second one also meets an old
        // file and not the result of the first.
        work.write("out.d88", filled(5, 0x01));
        const ToolRun forced = put({force, "a.d88", "out.d88", drv});
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_EQ(
            forced.out,
            "put PSGDRV into image 1, disk A (system disk), at track 78 (C39 H0 R1): 1536 bytes\n");
        EXPECT_EQ(cut("out.d88").at("PSGDRV"), filled(1536, 0x77));
    }
}

TEST_F(PutCommandLine, OutMayBeTheImageItselfByAnyPath) {
    const Bytes flat = flatDisk(75, kSystemDiskSignature);
    const Bytes image = setDiskBuilder(flat, "A").build();
    std::uint8_t value = 0x10;
    // Four spellings of the one file: bare, with ./, through another folder and as an absolute
    // path. None of the runs has -f, so each must be recognised as the image itself, or it would
    // be refused as an OUT that exists.
    for (const std::string& out : {std::string("a.d88"), std::string("./a.d88"),
                                   std::string("edits/../a.d88"), work.file("a.d88")}) {
        SCOPED_TRACE(out);
        work.write("a.d88", image);
        // Each pass has a value of its own, 0x11 to 0x14, so that bytes from the pass before
        // cannot be taken for this one's.
        const Bytes fenu = filled(32768, ++value);
        const ToolRun run = put({"a.d88", out, edit("FENU2", fenu)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The new bytes must have come in without a temporary staying behind beside the image.
        EXPECT_EQ(namesIn(work.path()), (std::vector<std::string>{"a.d88", "edits"}));
        const FileSet files = cut("a.d88");
        EXPECT_EQ(files.at("FENU2"), fenu);
        // FENU1's 96 sectors run from track 44, R5 up to track 50, R4, right before FENU2. A put
        // that started a sector too early would show here.
        EXPECT_EQ(files.at("FENU1"), flatSlice(flat, 44, 5, 24576));
    }
    // A hard link is the image too; the new file takes its name, and the
    // image's own name keeps the old bytes.
    work.write("a.d88", image);
    std::filesystem::create_hard_link(work.file("a.d88"), work.file("b.d88"));
    const Bytes fenu = filled(32768, 0x7E);
    // b.d88 exists and there is no -f: the run is let through only because both names lead to one
    // file.
    const ToolRun linked = put({"a.d88", "b.d88", edit("FENU2", fenu)});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(cut("b.d88").at("FENU2"), fenu);
    // Written in place, the change would show under both names. The old bytes here mean that b.d88
    // became a file of its own and that the link between the two is cut.
    EXPECT_EQ(readFile(work.file("a.d88")), image);
    if (!isWindowsProgram(Program::d88put)) {
        // A symbolic link to the image is another file: kept unless -f,
        // and then replaced by the new file, the image left as it was.
        std::filesystem::remove(work.file("b.d88"));
        // The target is relative and is looked up from the link's own folder, so it leads to the
        // image beside it. The hard link had to be removed first, as a link cannot be created over
        // a name in use.
        std::filesystem::create_symlink("a.d88", work.file("b.d88"));
        const ToolRun kept = put({"a.d88", "b.d88", edit("FENU2", fenu)});
        EXPECT_EQ(kept.status, 2);
        EXPECT_EQ(
            kept.err,
            "d88put: b.d88: not written: it exists (-f replaces it)\nd88put: nothing written\n");
        const ToolRun forced = put({"-f", "a.d88", "b.d88", edit("FENU2", fenu)});
        EXPECT_EQ(forced.status, 0) << forced.err;
        // The link itself must give way. Had the program followed it, b.d88 would still be a link
        // and a.d88 would hold the edit.
        EXPECT_FALSE(std::filesystem::is_symlink(work.file("b.d88")));
        EXPECT_EQ(cut("b.d88").at("FENU2"), fenu);
        EXPECT_EQ(readFile(work.file("a.d88")), image);
    }
}

// Holds d88put in the middle of writing its new image, sends it a signal and looks at what is
// left. OUT is the image itself, the case in which a half-written file would cost the user the
// original.
TEST_F(PutCommandLine, AnInterruptedRunLeavesTheImageAsItWas) {
#if !defined(HOLD_WRITE_LIBRARY)
    GTEST_SKIP() << "needs the preload library that holds a write (Linux)";
#else
    if (isWindowsProgram(Program::d88put)) {
        GTEST_SKIP() << "the preload library holds native writes only";
    }
    const Bytes image = setDiskBuilder(flatDisk(76, kSystemDiskSignature), "A").build();
    work.write("a.d88", image);
    const std::string normal = edit("NORMAL2", filled(49152, 0x66));
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        // The marker lies outside the working folder, so that the listings below show only what
        // d88put puts there.
        const TempDir scratch;
        const std::string marker = scratch.file("held");
        // The preload library gets the beginning of the temporary's name, so that it holds that
        // file's write, and the path of the marker by which the test learns of it. The ASAN option
        // turns off AddressSanitizer's demand to be the first library loaded, which a preloaded
        // one would break.
        StartedTool tool(
            programPath(Program::d88put), work.path(), {"a.d88", "a.d88", normal},
            {std::string("LD_PRELOAD=") + HOLD_WRITE_LIBRARY, "HOLD_WRITE_OF=a.d88.d88put-",
             "HOLD_WRITE_MARKER=" + marker, "ASAN_OPTIONS=verify_asan_link_order=0"});
        // Looks every 10 ms, at most 3000 times, which is about 30 seconds; the ASSERT below then
        // tells a run that never got to its write from one that did.
        for (int waited = 0; !fileExists(marker) && waited < 3000; ++waited) {
            usleep(10000);
        }
        ASSERT_TRUE(fileExists(marker)) << "never wrote the new image";
        const std::vector<std::string> during = namesIn(work.path());
        // The image, the temporary and edits. The count is asserted because the next line indexes
        // the list; sorted, the temporary comes second, as its name is the image's with more
        // behind it.
        ASSERT_EQ(during.size(), 3u);
        EXPECT_EQ(during[1].rfind("a.d88.d88put-", 0), 0u) << during[1];
        ASSERT_EQ(kill(tool.pid(), signalNumber), 0);
        const ToolRun run = tool.finish();
        // The process must end by the signal itself and not with an exit status, so that a shell
        // that started it sees the interruption. The temporary has to be gone all the same, as the
        // listing below checks.
        EXPECT_EQ(run.signal, signalNumber);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(namesIn(work.path()), (std::vector<std::string>{"a.d88", "edits"}));
        EXPECT_EQ(readFile(work.file("a.d88")), image);
    }
#endif
}

TEST_F(PutCommandLine, DryRunSaysWhatWouldBePutAndWritesNothing) {
    const Bytes image = concat({setDiskBuilder(flatDisk(77, kSystemDiskSignature), "A1").build(),
                                setDiskBuilder(flatDisk(78, kSystemDiskSignature), "A2").build()});
    work.write("a.d88", image);
    // Padding and a dry run together, over two images of the same disk. OP gets 100 bytes of its
    // 24576, so 24476 zeros are announced. One FILE goes into every disk that holds it, and the
    // lines are grouped by FILE first and then by image.
    const std::vector<std::string> arguments = {"--dry-run",
                                                "--pad",
                                                "a.d88",
                                                "a.d88",
                                                edit("OP", filled(100, 1)),
                                                edit("PROG2", filled(4096, 2))};
    const ToolRun run = put(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.out,
        "would put OP into image 1, disk A (system disk), at track 3 (C1 H1 R3): 24576 bytes (the "
        "last "
        "24476 of them zeros)\n"
        "would put OP into image 2, disk A (system disk), at track 3 (C1 H1 R3): 24576 bytes (the "
        "last "
        "24476 of them zeros)\n"
        "would put PROG2 into image 1, disk A (system disk), at track 21 (C10 H1 R5): 4096 bytes\n"
        "would put PROG2 into image 2, disk A (system disk), at track 21 (C10 H1 R5): 4096 "
        "bytes\n");
    EXPECT_EQ(readFile(work.file("a.d88")), image);
    EXPECT_EQ(namesIn(work.path()), (std::vector<std::string>{"a.d88", "edits"}));
    // A dry run writes nothing, so refuses nothing about OUT: what a run
    // would say of it is a note, and the status is the plan's.
    const std::string prog2 = edit("PROG2", filled(4096, 2));
    const std::string would =
        "would put PROG2 into image 1, disk A (system disk), at track 21 "
        "(C10 H1 R5): 4096 bytes\n"
        "would put PROG2 into image 2, disk A (system disk), at track 21 "
        "(C10 H1 R5): 4096 bytes\n";
    work.write("taken.d88", filled(5, 0x01));
    // Each row gives an OUT that a real run would refuse, beside one with -f, which has nothing to
    // say. The plan on standard output must be the same in all of them, and only the note differs.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } notes[] = {
        {{"--dry-run", "a.d88", "taken.d88", prog2},
         "d88put: taken.d88: would not be written: it exists (-f replaces it)\n"},
        {{"--dry-run", "-f", "a.d88", "taken.d88", prog2}, ""},
        {{"--dry-run", "a.d88", "edits", prog2},
         "d88put: edits: would not be written: it is neither a plain file nor a link to one "
         "(d88put replaces only those)\n"},
        {{"--dry-run", "a.d88", prog2, prog2},
         "d88put: edits/PROG2: would not be written: it is one of the input files\n"},
    };
    for (const auto& c : notes) {
        SCOPED_TRACE(c.arguments[2]);
        // The listing is taken for each row anew and compared after the run, so a file made only
        // to try OUT out would be seen.
        const std::vector<std::string> before = namesIn(work.path());
        const ToolRun noted = put(c.arguments);
        EXPECT_EQ(noted.status, 0);
        EXPECT_EQ(noted.out, would);
        EXPECT_EQ(noted.err, c.err);
        // No OUT, and no temporary left.
        EXPECT_EQ(namesIn(work.path()), before);
        EXPECT_EQ(readFile(work.file("taken.d88")), filled(5, 0x01));
        EXPECT_EQ(readFile(work.file("a.d88")), image);
    }
    if (!isWindowsProgram(Program::d88put)) {
        const ToolRun device = put({"--dry-run", "a.d88", "/dev/null", prog2});
        EXPECT_EQ(device.status, 0);
        EXPECT_EQ(device.out, would);
        EXPECT_EQ(device.err,
                  "d88put: /dev/null: would not be written: it is neither a plain file nor a link "
                  "to one (d88put replaces only those)\n");
    }
    std::filesystem::remove(work.file("taken.d88"));
    // And a dry run with a refusal says it as the real one would.
    const ToolRun refused = put({"--dry-run", "a.d88", "b.d88", edit("OP", filled(100, 1))});
    // Only complaints about OUT are softened to notes. A FILE that does not fit makes the plan
    // itself impossible, so the status is 1 and no plan is printed.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "d88put: edits/OP: 100 bytes, but OP holds 24576 (--pad fills it up with zeros)\n"
              "d88put: nothing written\n");
}

TEST_F(PutCommandLine, UsageHelpAndVersion) {
    work.write("a.d88", setDiskBuilder(flatDisk(79, kSystemDiskSignature), "A").build());
    const std::string text = usage();
    // PROG and b.d88 do not exist in the folder, yet no message speaks of a missing file: the
    // command line is judged before anything is opened. Options are known after the paths too, as
    // --bogus shows, a lone "--" is no FILE, and an escape byte in an unknown option is shown as
    // \x1B and not sent to the terminal.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } errors[] = {
        {{}, text},
        {{"a.d88"}, text},
        {{"a.d88", "b.d88"}, text},
        {{"--pad", "a.d88", "b.d88", "--"}, text},
        {{"a.d88", "b.d88", "PROG", "--bogus"}, "d88put: unknown option --bogus\n" + text},
        {{"-F", "a.d88", "b.d88", "PROG"}, "d88put: unknown option -F\n" + text},
        {{"-\x1b[2J"}, "d88put: unknown option -\\x1B[2J\n" + text},
        {{"--format", "D8", "a.d88", "b.d88", "PROG"},
         "d88put: --format D8: the format must be d88 or 2d\n" + text},
    };
    for (const auto& c : errors) {
        const ToolRun run = put(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    for (const char* help : {"-h", "--help"}) {
        // One path alone would be a usage error; a request for help goes before that and is
        // answered on standard output with status 0.
        const ToolRun run = put({"a.d88", help});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // rfind with position 0 looks only at the very start, so this asks that the help begins
        // with the usage line.
        EXPECT_EQ(run.out.rfind(text, 0), 0u) << run.out;
        EXPECT_NE(
            run.out.find("\n  --dry-run        say what would be put where, and write nothing\n"),
            std::string::npos);
    }
    const ToolRun version = put({"--version"});
    EXPECT_EQ(version.status, 0);
    // D88CUT_PROJECT_VERSION has to be a macro for a string literal, as the compiler joins it with
    // its neighbours.
    EXPECT_EQ(version.out, "d88put " D88CUT_PROJECT_VERSION "\n");
    // After "--" a name that looks like an option is a path.
    const ToolRun dashed = put({"a.d88", "b.d88", "--", "--pad"});
    // The name is looked for as a file and fails there. Taken as the option, it would have left
    // too few arguments and brought the usage text.
    EXPECT_EQ(dashed.status, 1);
    EXPECT_EQ(dashed.err,
              "d88put: cannot open --pad: No such file or directory\nd88put: nothing written\n");
    EXPECT_EQ(namesIn(work.path()), std::vector<std::string>{"a.d88"});
}

TEST_F(PutCommandLine, AnOutThatCannotBeWrittenIsStatusTwo) {
    const Bytes image = setDiskBuilder(flatDisk(80, kSystemDiskSignature), "A").build();
    work.write("a.d88", image);
    const std::string drv = edit("OPMDRV", filled(1536, 0x44));
    // The folder of OUT is missing. The FILE and the image are in order, so the plan stands and
    // the run fails only at the writing: status 2, and no line on standard output that claims a
    // put.
    const ToolRun missing = put({"a.d88", "no/out.d88", drv});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "d88put: cannot write no/out.d88: No such file or directory\n");
    EXPECT_EQ(namesIn(work.path()), (std::vector<std::string>{"a.d88", "edits"}));
    if (isWindowsProgram(Program::d88put)) {
        return;  // the streams below are POSIX descriptors
    }
    // Standard output lost: OUT is written all the same, and the run says so.
    for (const StreamTarget target :
         {StreamTarget::full, StreamTarget::closed, StreamTarget::widowedPipe}) {
        // Without this the second pass would find the first one's out.d88 and be refused, as no -f
        // is given. Removing a name that is not there is no error.
        std::filesystem::remove(work.file("out.d88"));
        const ToolRun run =
            runProgramWithStreams(programPath(Program::d88put), work.path(),
                                  {"a.d88", "out.d88", drv}, target, StreamTarget::captured);
        EXPECT_EQ(run.status, 2);
        // Only the beginning is compared, since the reason behind it depends on how the stream was
        // lost.
        EXPECT_EQ(run.err.rfind("d88put: cannot write standard output: ", 0), 0u) << run.err;
        EXPECT_EQ(cut("out.d88").at("OPMDRV"), filled(1536, 0x44));
    }
    // So is the text of --help and --version.
    for (const char* option : {"--help", "--version"}) {
        const ToolRun run =
            runProgramWithStreams(programPath(Program::d88put), work.path(), {option},
                                  StreamTarget::full, StreamTarget::captured);
        EXPECT_EQ(run.status, 2) << option;
        // With the full target the reason is known, so here the whole message is compared.
        EXPECT_EQ(run.err, "d88put: cannot write standard output: No space left on device\n");
    }
}

TEST_F(PutCommandLine, AnImageFromAPipeIsPutLikeAFile) {
    if (isWindowsProgram(Program::d88put)) {
        GTEST_SKIP() << "a FIFO is a POSIX file";
    }
    const Bytes image = concat({setDiskBuilder(flatDisk(81, kSystemDiskSignature), "A").build(),
                                setDiskBuilder(flatDisk(82, kDiskCSignature), "C").build()});
    ASSERT_EQ(mkfifo(work.file("pipe").c_str(), 0600), 0);
    // Opening the FIFO for writing waits until d88put opens it for reading, so the writer has to
    // run beside it. The stream closes when the lambda ends, which is how d88put learns that the
    // image is complete.
    std::thread writer([&] {
        std::ofstream pipe(work.file("pipe"), std::ios::binary);
        pipe.write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    });
    const Bytes kaloven = filled(8192, 0x31);
    const ToolRun run = put({"pipe", "out.d88", edit("KALOVEN15", kaloven)});
    writer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "put KALOVEN15 into image 2, disk C, at track 71 (C35 H1 R1): 8192 bytes\n");
    const FileSet files = cut("out.d88");
    EXPECT_EQ(files.at("KALOVEN15"), kaloven);
    // 10 files of disk A and 15 of disk C, so both images came through the pipe whole and not only
    // the one that was edited.
    EXPECT_EQ(files.size(), 25u);
}

TEST_F(PutCommandLine, FilesThatAreNoPlainFilesAndNamesThatAreNoText) {
    if (isWindowsProgram(Program::d88put)) {
        GTEST_SKIP() << "FIFOs, devices and file-size limits are POSIX";
    }
    const Bytes flat = flatDisk(83, kSystemDiskSignature);
    work.write("a.d88", setDiskBuilder(flat, "A").build());
    std::filesystem::create_directories(work.file("edits"));
    // A device that never ends is read no further than its place and a
    // byte: refused, without its size.
    std::filesystem::create_symlink("/dev/zero", work.file("edits/PROG2"));
    // The link's own name, PROG2, says what it is to be put as; what it leads to gives the bytes.
    const ToolRun endless = put({"a.d88", "out.d88", "edits/PROG2"});
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err,
              "d88put: edits/PROG2: more than 4096 bytes, but PROG2 holds 4096\n"
              "d88put: nothing written\n");
    // A FIFO gives its bytes like a file.
    ASSERT_EQ(mkfifo(work.file("edits/PSGDRV").c_str(), 0600), 0);
    const Bytes drv = filled(1536, 0x2D);
    std::thread writer([&] {
        std::ofstream pipe(work.file("edits/PSGDRV"), std::ios::binary);
        pipe.write(reinterpret_cast<const char*>(drv.data()),
                   static_cast<std::streamsize>(drv.size()));
    });
    // The name out.d88 can be used again without -f because the refused run before it left no such
    // file.
    const ToolRun fifo = put({"a.d88", "out.d88", "edits/PSGDRV"});
    writer.join();
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(cut("out.d88").at("PSGDRV"), drv);
    // Bytes of a name that are no text reach no terminal raw.
    const ToolRun raw = put({"a.d88", "new.d88", edit("\x1b[2J\xff", filled(1, 0))});
    EXPECT_EQ(raw.status, 1);
    // The two bytes that are no printable text come out as \x1B and \xFF in both places, the path
    // and the quoted name, while the plain characters between them stay as they are.
    EXPECT_EQ(raw.err,
              "d88put: edits/\\x1B[2J\\xFF: \"\\x1B[2J\\xFF\" is no file of disk A, B or C\n"
              "d88put: nothing written\n");
    // A file-size limit below the image's size: the write fails as a write,
    // and no OUT and no temporary are left.
    const std::string opm = edit("OPMDRV", filled(1536, 0x3D));
    const std::vector<std::string> before = namesIn(work.path());
    // sh -c takes the first argument after the script as $0, here the program, and the next as $1,
    // the FILE. exec lets d88put take the shell's place, so the status is its own. The launcher
    // variable is left unquoted on purpose of effect: unset, it vanishes. A block is 512 or 1024
    // bytes depending on the shell, so the limit is at most 102400 bytes, while the disk's sector
    // data alone take 327680.
    const ToolRun limited =
        runTool("/bin/sh", work.path(),
                {"-c", "ulimit -f 100 && exec $D88CUT_LAUNCHER \"$0\" a.d88 big.d88 \"$1\"",
                 programPath(Program::d88put), opm});
    // Going past the limit raises SIGXFSZ, which by default ends the process. Status 2 and a
    // message require that d88put outlives it and gets the failed write as an error.
    EXPECT_EQ(limited.status, 2);
    EXPECT_EQ(limited.err, "d88put: cannot write big.d88: File too large\n");
    EXPECT_EQ(namesIn(work.path()), before);
}

TEST_F(PutCommandLine, ARaw2DDumpGoesBackAsADumpOfTheSameBytes) {
    // A flat disk is exactly a 2D dump: sector R of track index t at
    // (t * 16 + R - 1) * 256.
    const Bytes dump = flatDisk(84, kDiskCSignature);
    // 80 tracks of 16 sectors of 256 bytes, with no header of any kind.
    ASSERT_EQ(dump.size(), 327680u);
    work.write("set.2d", dump);
    const FileSet before = cut("set.2d");
    ASSERT_EQ(before.size(), 15u);
    // Both edits differ from the old bytes in every place, so the comparison with `expected` below
    // also shows that all of each file was written.
    const Bytes kaloven2 = flipped(before.at("KALOVEN2"));
    const Bytes kaloven9 = flipped(before.at("KALOVEN9"));
    const ToolRun run =
        put({"set.2d", "new.2d", edit("KALOVEN2", kaloven2), edit("KALOVEN9", kaloven9)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "put KALOVEN2 into image 1, disk C, at track 2 (C1 H0 R10): 34816 bytes\n"
              "put KALOVEN9 into image 1, disk C, at track 59 (C29 H1 R1): 8192 bytes\n");
    const Bytes out = readFile(work.file("new.2d"));
    ASSERT_EQ(out.size(), dump.size());
    // Only the two files' places in the dump differ.
    Bytes expected = dump;
    // KALOVEN2 starts at track 2, R10: (2 * 16 + 9) * 256 = 10496 bytes into the dump.
    std::copy(kaloven2.begin(), kaloven2.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(flatOffset(2, 10)));
    std::copy(kaloven9.begin(), kaloven9.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(flatOffset(59, 1)));
    EXPECT_TRUE(out == expected);
    const FileSet after = cut("new.2d");
    EXPECT_EQ(after.at("KALOVEN2"), kaloven2);
    EXPECT_EQ(after.at("KALOVEN9"), kaloven9);
    // KALOVEN1 starts at track 11, R2, one sector behind the end of KALOVEN2, so it would be the
    // first to be hit by a write that went too far.
    EXPECT_EQ(after.at("KALOVEN1"), before.at("KALOVEN1"));
    // And into the dump itself.
    const ToolRun self = put({"set.2d", "set.2d", edit("KALOVEN2", kaloven2)});
    // IMAGE and OUT are one file here, so no -f is needed, and the result has to remain a dump of
    // the same length.
    EXPECT_EQ(self.status, 0) << self.err;
    EXPECT_EQ(cut("set.2d").at("KALOVEN2"), kaloven2);
    EXPECT_EQ(readFile(work.file("set.2d")).size(), dump.size());
    // The copy is a dump whatever OUT's name: under a D88 file's name every
    // program of the family would find no disk in it, so that is refused.
    for (const char* name : {"new.d88", "NEW.D88"}) {
        const ToolRun misnamed = put({"set.2d", name, edit("KALOVEN2", kaloven2)});
        EXPECT_EQ(misnamed.status, 1);
        EXPECT_EQ(misnamed.out, "");
        EXPECT_EQ(misnamed.err, "d88put: " + std::string(name) +
                                    ": the copy of a raw 2D dump is a dump, not to be named .d88 "
                                    "(d88conv converts it to a D88 file)\n"
                                    "d88put: nothing written\n");
        EXPECT_FALSE(fileExists(work.file(name)));
    }
}

// A dump cut short, known by its bytes under any name: a file before its
// end goes back, OUT a dump of the same length; a file whose place the end
// cuts into, or that lies past it, is refused as any damaged place is.
TEST_F(PutCommandLine, ADumpCutShortTakesTheFilesBeforeItsEndAndRefusesTheRest) {
    const Bytes a = flatDisk(85, kSystemDiskSignature);
    const Bytes c = flatDisk(86, kDiskCSignature);
    Bytes shortA = a;
    // 73 * 4096 is 299008, so the dump ends 992 bytes into track 73. PROG2, on tracks 21 to 23, is
    // all there, and PSGDRV, on track 78, lies wholly past the end.
    truncate(shortA, 300000);  // inside track 73
    Bytes shortC = c;
    // KALOVEN15 starts at track 71, R1. The 1000 bytes are three full sectors and 232 bytes of R4,
    // so the file begins well and breaks off inside. KALOVEN14, on tracks 69 and 70, ends right
    // before it and is whole.
    truncate(shortC, 71 * 4096 + 1000);  // inside R4 of track 71
    work.write("a.img", shortA);
    work.write("c.dsk", shortC);
    // A note and no refusal: it stands on standard error even when the run ends with status 0, and
    // before the refusals when there are any.
    const std::string noteA =
        "d88put: a.img: read as a raw 2D dump (by its bytes, not by its name)\n";
    const std::string noteC =
        "d88put: c.dsk: read as a raw 2D dump (by its bytes, not by its name)\n";
    const Bytes prog2 = flipped(flatSlice(a, 21, 5, 4096));
    ToolRun run = put({"a.img", "new.img", edit("PROG2", prog2)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.out,
        "put PROG2 into image 1, disk A (system disk), at track 21 (C10 H1 R5): 4096 bytes\n");
    EXPECT_EQ(run.err, noteA);
    Bytes expected = shortA;
    std::copy(prog2.begin(), prog2.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(flatOffset(21, 5)));
    // Built from the shortened dump, so this checks the length too: OUT must not be filled up to a
    // full disk.
    EXPECT_EQ(readFile(work.file("new.img")), expected);

    const Bytes kaloven14 = flipped(flatSlice(c, 69, 1, 8192));
    run = put({"c.dsk", "new.dsk", edit("KALOVEN14", kaloven14)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, noteC);
    expected = shortC;
    std::copy(kaloven14.begin(), kaloven14.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(flatOffset(69, 1)));
    EXPECT_EQ(readFile(work.file("new.dsk")), expected);

    const std::vector<std::string> before = namesIn(work.path());
    // The bytes given are the disk's own, cut from the full copy and of the right size, so that
    // only the place in the shortened dump can be the reason for the refusal.
    run = put({"a.img", "x.img", edit("PSGDRV", flatSlice(a, 78, 1, 1536))});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, noteA +
                           "d88put: edits/PSGDRV: PSGDRV is damaged in image 1: track past the end "
                           "of the file at track 78 (C39 H0 R1)\n"
                           "d88put: nothing written\n");
    run = put({"c.dsk", "x.dsk", edit("KALOVEN15", flatSlice(c, 71, 1, 8192))});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, noteC +
                           "d88put: edits/KALOVEN15: KALOVEN15 is damaged in image 1: sector short "
                           "(232 of 256 bytes, the file ends inside it) at track 71 (C35 H1 R4)\n"
                           "d88put: nothing written\n");
    EXPECT_EQ(namesIn(work.path()), before);
}

// Guards what must outlast any OUT, with -f or without: the FILEs of the run, folders, and special
// files. All cases expect status 2, an empty standard output and a folder that lists the same
// names as before.
TEST_F(PutCommandLine, NoFileToPutNorAnythingButAFileIsEverReplacedByOut) {
    const Bytes image = setDiskBuilder(flatDisk(85, kSystemDiskSignature), "A").build();
    work.write("a.d88", image);
    const Bytes prog2 = filled(4096, 0x52);
    const std::string file = edit("PROG2", prog2);
    const auto noFile = [](const std::string& out) {
        return "d88put: " + out +
               ": not written: it is neither a plain file nor a link to one (d88put replaces only "
               "those)\n";
    };
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string err;
    };
    // In the first case OUT is the same path as FILE and -f is given, which must not help: the
    // option is leave to replace an old output, not an input.
    std::vector<Case> cases = {
        {"a FILE",
         {"-f", "a.d88", file, file},
         "d88put: edits/PROG2: not written: it is one of the input files\n"},
        {"a FILE by another path",
         {"a.d88", "./edits/PROG2", file},
         "d88put: ./edits/PROG2: not written: it is one of the input files\n"},
        {"a folder", {"a.d88", "edits", file}, noFile("edits")},
        {"a folder with -f", {"-f", "a.d88", "edits", file}, noFile("edits")},
    };
    if (!isWindowsProgram(Program::d88put)) {
        // The target is relative to the edits folder, so the link leads to edits/PROG2, the FILE
        // of every case.
        std::filesystem::create_symlink("PROG2", work.file("edits/link"));
        // In a folder of its own, as namesIn reads every file it lists.
        std::filesystem::create_directories(work.file("special"));
        ASSERT_EQ(mkfifo(work.file("special/fifo").c_str(), 0600), 0);
        std::filesystem::create_symlink("fifo", work.file("special/to-fifo"));
        std::filesystem::create_symlink("/dev/null", work.file("special/to-null"));
        cases.push_back({"a link to a FILE",
                         {"-f", "a.d88", "edits/link", file},
                         "d88put: edits/link: not written: it is one of the input files\n"});
        // Replaced, a device such as /dev/null would be gone for everyone,
        // and so would a link such as /dev/stdout.
        cases.push_back({"a FIFO", {"-f", "a.d88", "special/fifo", file}, noFile("special/fifo")});
        cases.push_back({"a device", {"-f", "a.d88", "/dev/null", file}, noFile("/dev/null")});
        cases.push_back({"a link to a FIFO",
                         {"-f", "a.d88", "special/to-fifo", file},
                         noFile("special/to-fifo")});
        cases.push_back({"a link to a device",
                         {"-f", "a.d88", "special/to-null", file},
                         noFile("special/to-null")});
        // Even as IMAGE itself: a disk's device would lose its node to a file.
        cases.push_back({"a device that is IMAGE",
                         {"/dev/zero", "/dev/zero", file},
                         "d88put: /dev/zero: it holds no D88 image\n" + noFile("/dev/zero")});
    }
    const std::vector<std::string> before = namesIn(work.path());
    // The listing of the working folder shows edits as a bare name, so its content is compared on
    // its own. Several of the OUTs lie in there, and a temporary made beside them would turn up in
    // this list.
    const std::vector<std::string> editsBefore = namesIn(work.file("edits"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = put(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err + "d88put: nothing written\n");
        EXPECT_EQ(namesIn(work.path()), before);
        // The FILE is read back each time because the first cases offer it as OUT, and losing its
        // bytes would spoil the cases after it.
        EXPECT_EQ(readFile(work.file("edits/PROG2")), prog2);
        EXPECT_EQ(namesIn(work.file("edits")), editsBefore);
    }
    if (!isWindowsProgram(Program::d88put)) {
        // A link to the file that standard output writes to, as /dev/stdout
        // is under `> file`: replaced, /dev/stdout would be gone for everyone.
        std::filesystem::create_symlink("taken", work.file("special/to-out"));
        // The shell creates special/taken for the redirection before d88put starts, so to-out
        // leads to a plain file. The rule against special files does not apply to it, and the run
        // has to be refused because the target is where its own standard output goes.
        const ToolRun run = runTool(
            "/bin/sh", work.path(),
            {"-c", "exec $D88CUT_LAUNCHER \"$0\" -f a.d88 special/to-out \"$1\" >special/taken",
             programPath(Program::d88put), file});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "d88put: special/to-out: not written: it is a link to a standard stream's file "
                  "(d88put writes an output only as a file of its own)\nd88put: nothing written\n");
        EXPECT_TRUE(std::filesystem::is_symlink(work.file("special/to-out")));
        // Empty, and not only unreplaced: the refusal went to standard error, and nothing was
        // printed before it.
        EXPECT_EQ(readFile(work.file("special/taken")), Bytes{});
        // The cases above ran with -f on these names, so each is checked to be the same kind of
        // thing as before and not a plain file of the same name.
        EXPECT_TRUE(std::filesystem::is_fifo(work.file("special/fifo")));
        EXPECT_TRUE(std::filesystem::is_symlink(work.file("special/to-fifo")));
        EXPECT_TRUE(std::filesystem::is_symlink(work.file("special/to-null")));
    }
}

// The same sectors belong to files of two disks, so a put into one shows up in the other. Both
// directions are tried, and OUT as the image itself, since no choice of OUT may get around the
// check.
TEST_F(PutCommandLine, AFileThatWouldChangeAFileOfAnotherDiskIsRefusedAndNothingIsWritten) {
    // Image 1 is a disk B whose walks run on over image 2's disk A records:
    // d88cut cuts TEMBRA1 from the sectors of PROG.
    const Bytes image =
        diskBOverDiskA(flatDisk(96, kSystemDiskSignature), flatDisk(97, kDiskBSignature));
    work.write("share.d88", image);
    const FileSet files = cut("share.d88");
    // 10 files of disk A and 3 of disk B: the second disk's files are still cut although they
    // share sectors with the first's.
    ASSERT_EQ(files.size(), 13u);
    // The first 15 bytes stay as they were, so that the edited file still carries what PROG begins
    // with.
    const std::string prog = edit("PROG", flipped(files.at("PROG"), 15));
    const std::string tembra = edit("TEMBRA1", flipped(files.at("TEMBRA1")));
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"share.d88", "out.d88", prog},
         "d88put: edits/PROG: PROG would also change TEMBRA1 of image 1, disk B\n"},
        {{"share.d88", "share.d88", prog},
         "d88put: edits/PROG: PROG would also change TEMBRA1 of image 1, disk B\n"},
        {{"share.d88", "out.d88", tembra},
         "d88put: edits/TEMBRA1: TEMBRA1 would also change PROG of image 2, disk A (system "
         "disk)\n"},
    };
    const std::vector<std::string> before = namesIn(work.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[2]);
        const ToolRun run = put(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err + "d88put: nothing written\n");
        EXPECT_EQ(namesIn(work.path()), before);
        EXPECT_EQ(readFile(work.file("share.d88")), image);
    }
    // As it was, PROG changes nothing of TEMBRA1, and goes back.
    const ToolRun same = put({"share.d88", "out.d88", edit("PROG", files.at("PROG"))});
    // The same FILE name that was refused above goes through with its old bytes: what counts is
    // whether another file's bytes would change, not that sectors are shared. The copy must then
    // equal the image byte for byte.
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(readFile(work.file("out.d88")), image);
}

// Starts two runs at once on the same image, over and over, and compares what each one says with
// what is in the file afterwards. Which of them wins is left open; what may not happen is a run
// with status 0 whose bytes are missing.
TEST_F(PutCommandLine, TwoRunsIntoOneImageLoseNoEditTheyReport) {
    if (isWindowsProgram(Program::d88put)) {
        GTEST_SKIP() << "two processes started side by side: POSIX";
    }
    // Each run puts its own file into the image itself; whatever the order
    // the system gives them, a run that says it put its file leaves it there.
    constexpr int kDisks = 8;
    std::vector<Bytes> disks;
    for (int k = 0; k < kDisks; ++k) {
        disks.push_back(setDiskBuilder(flatDisk(100 + k, kSystemDiskSignature), "A").build());
    }
    // Eight disks make each run read and write more, so the two have more time to get in each
    // other's way.
    const Bytes image = concat(disks);
    int reported = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        work.write("x.d88", image);
        // Round 0 uses 1 and 2, round 23 uses 47 and 48. No value comes twice and all fit a byte,
        // so bytes from another round or from the other file cannot pass for the right ones.
        const auto value = [&](int which) {
            return static_cast<std::uint8_t>(round * 2 + which + 1);
        };
        const std::string prog2 = edit("PROG2", filled(4096, value(0)));
        const std::string normal = edit("NORMAL1", filled(16384, value(1)));
        // Both are started before either is waited for; finishing the first before starting the
        // second would leave no race to test.
        StartedTool first(programPath(Program::d88put), work.path(), {"x.d88", "x.d88", prog2}, {});
        StartedTool second(programPath(Program::d88put), work.path(), {"x.d88", "x.d88", normal},
                           {});
        const ToolRun runs[] = {first.finish(), second.finish()};
        const Bytes after = readFile(work.file("x.d88"));
        ASSERT_EQ(after.size(), image.size());
        // PROG2 starts at track 21 and NORMAL1 at track 28, both at R5, which is why one call with
        // sector 5 serves for either.
        const int tracks[] = {21, 28};
        for (int which = 0; which < 2; ++which) {
            const ToolRun& run = runs[which];
            if (run.status != 0) {
                // The only way to lose: IMAGE changed under it, said so.
                EXPECT_EQ(run.status, 2) << run.err;
                EXPECT_EQ(run.err, "d88put: x.d88 changed while d88put ran; nothing written\n");
                // A run that says it lost has no claim on the image, so its bytes are not looked
                // for.
                continue;
            }
            ++reported;
            // One line for each disk, as the FILE goes into all of them. The loop below then looks
            // at the first sector of the file on every disk.
            EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), kDisks) << run.out;
            for (int disk = 0; disk < kDisks; ++disk) {
                const std::size_t at =
                    dataOffset(static_cast<std::size_t>(disk) * kImageBytes, tracks[which], 5);
                EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(at),
                                after.begin() + static_cast<std::ptrdiff_t>(at + 256)),
                          filled(256, value(which)))
                    << (which == 0 ? "PROG2" : "NORMAL1") << " of disk " << disk;
            }
        }
    }
    // If all the runs had lost, no byte would have been compared and the test would pass empty, so
    // at least one success is demanded.
    EXPECT_GT(reported, 0);
    EXPECT_EQ(namesIn(work.path()), (std::vector<std::string>{"edits", "x.d88"}));
}

// d88put is held while it writes its copy, the image is changed behind its back, and only then is
// it let go on. It has to notice before it puts the copy in place, or the other program's change
// would be lost.
TEST_F(PutCommandLine, AnImageChangedWhileTheRunWritesIsNotReplaced) {
#if !defined(HOLD_WRITE_LIBRARY)
    GTEST_SKIP() << "needs the preload library that holds a write (Linux)";
#else
    if (std::getenv("D88CUT_LAUNCHER") != nullptr || isWindowsProgram(Program::d88put)) {
        GTEST_SKIP() << "the preload library holds native writes only";
    }
    const Bytes image = setDiskBuilder(flatDisk(110, kSystemDiskSignature), "A").build();
    const std::string fenu = edit("FENU1", filled(24576, 0x6B));
    // Another program that takes no lock writes IMAGE in place, or renames
    // a new file over it, while d88put writes its copy.
    const struct {
        const char* what;
        bool rename;
    } cases[] = {{"written in place", false}, {"replaced by a rename", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        work.write("a.d88", image);
        const TempDir scratch;
        const std::string marker = scratch.file("held");
        // The preload library is given this path as the sign to go on, so it must not exist until
        // the change to the image is complete.
        const std::string release = scratch.file("release");
        StartedTool tool(
            programPath(Program::d88put), work.path(), {"a.d88", "a.d88", fenu},
            {std::string("LD_PRELOAD=") + HOLD_WRITE_LIBRARY, "HOLD_WRITE_OF=a.d88.d88put-",
             "HOLD_WRITE_MARKER=" + marker, "HOLD_WRITE_RELEASE=" + release,
             "ASAN_OPTIONS=verify_asan_link_order=0"});
        for (int waited = 0; !fileExists(marker) && waited < 3000; ++waited) {
            usleep(10000);
        }
        ASSERT_TRUE(fileExists(marker)) << "never wrote the new image";
        Bytes changed = image;
        // One byte differs and the length stays the same, so the size alone cannot give the change
        // away. Offset 20 is past the 16-byte header of the first record: the fifth data byte of
        // track 0, R1, which is no part of FENU1.
        changed[D88Builder::kHeaderBytes + 20] ^= 0xFF;
        if (c.rename) {
            work.write("other.d88", changed);
            std::filesystem::rename(work.file("other.d88"), work.file("a.d88"));
        } else {
            // Opened for reading and writing, the file is neither cut nor made anew: it stays the
            // same file with one byte changed. The other branch brings a different file under the
            // name. The stream closes at the end of this block, so the byte has arrived before the
            // release.
            std::fstream in(work.file("a.d88"), std::ios::binary | std::ios::in | std::ios::out);
            in.seekp(D88Builder::kHeaderBytes + 20);
            in.put(static_cast<char>(changed[D88Builder::kHeaderBytes + 20]));
        }
        std::ofstream(release).close();
        const ToolRun run = tool.finish();
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "d88put: a.d88 changed while d88put ran; nothing written\n");
        // What the other program wrote has to survive, neither replaced by the copy nor set back
        // to the old image.
        EXPECT_EQ(readFile(work.file("a.d88")), changed);
        EXPECT_EQ(namesIn(work.path()), (std::vector<std::string>{"a.d88", "edits"}));
    }
#endif
}

// FILEs are told apart by their own names or by the NAME= before a path. The first run uses the
// accepted forms together, the table holds the refused ones, and the last two runs follow the hint
// that a refusal gives.
TEST_F(PutCommandLine, AFileIsNamedInAnyCaseOrByNameEqualsPath) {
    const Bytes flat = flatDisk(111, kSystemDiskSignature);
    work.write("a.d88", setDiskBuilder(flat, "A").build());
    const Bytes prog2 = filled(4096, 0x21);
    const Bytes normal1 = filled(16384, 0x22);
    const Bytes fenu3 = filled(32768, 0x23);
    std::filesystem::create_directories(work.file("edits"));
    work.write("edits/prog2", prog2);
    work.write("edits/edited.bin", normal1);
    // The '=' is part of the file's name; given as Fenu3=edits/FENU3=old, only the first one may
    // split the argument.
    work.write("edits/FENU3=old", fenu3);
    const std::string line = " into image 1, disk A (system disk), at track ";
    // prog2 is PROG2; NAME=PATH puts PATH as NAME whatever its name, NAME in
    // any case, PATH up to the end (the first '=' splits).
    const ToolRun run = put(
        {"a.d88", "out.d88", "edits/prog2", "normal1=edits/edited.bin", "Fenu3=edits/FENU3=old"});
    EXPECT_EQ(run.err, "");
    // The lines carry the set's own spelling of the names, whatever case they were typed in, and
    // follow the order of the arguments.
    EXPECT_EQ(run.out, "put PROG2" + line + "21 (C10 H1 R5): 4096 bytes\n" + "put NORMAL1" + line +
                           "28 (C14 H0 R5): 16384 bytes\n" + "put FENU3" + line +
                           "58 (C29 H0 R5): 32768 bytes\n");
    ASSERT_EQ(run.status, 0);
    const FileSet files = cut("out.d88");
    EXPECT_EQ(files.at("PROG2"), prog2);
    EXPECT_EQ(files.at("NORMAL1"), normal1);
    EXPECT_EQ(files.at("FENU3"), fenu3);
    // Not given in this run, and right next to files that are, so it has to come out as it was on
    // the disk.
    EXPECT_EQ(files.at("FENU1"), flatSlice(flat, 44, 5, 24576));

    const std::string nothing = "d88put: nothing written\n";
    const struct {
        std::vector<std::string> files;
        int status;
        std::string err;
    } refused[] = {
        // Where no name of the set stands before the '=', the argument is a
        // path: ./edits/FENU3=old is the file FENU3=old, which names no file.
        {{"./edits/FENU3=old"},
         1,
         "d88put: ./edits/FENU3=old: \"FENU3=old\" is no file of disk A, B or C\n"},
        // An editor's ending: the refusal says how to give it.
        {{"edits/edited.bin"},
         1,
         "d88put: edits/edited.bin: \"edited.bin\" is no file of disk A, B or C\n"},
        {{"edits/PROG2.bin"},
         1,
         "d88put: cannot open edits/PROG2.bin: No such file or directory\n"},
        {{"PROG2=edits/missing"},
         1,
         "d88put: cannot open edits/missing: No such file or directory\n"},
        // One file given twice, by two spellings.
        {{"edits/prog2", "PROG2=edits/prog2"},
         1,
         "d88put: edits/prog2: PROG2 is given twice (first as edits/prog2)\n"},
    };
    // Written before the loop but used only after it, by the case with the hint; the loop takes
    // its listing anew each time and so includes it.
    work.write("edits/NORMAL1.bin", normal1);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.files[0]);
        std::vector<std::string> arguments = {"a.d88", "new.d88"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        const std::vector<std::string> before = namesIn(work.path());
        const ToolRun no = put(arguments);
        EXPECT_EQ(no.status, c.status);
        EXPECT_EQ(no.out, "");
        EXPECT_EQ(no.err, c.err + nothing);
        EXPECT_EQ(namesIn(work.path()), before);
    }
    const ToolRun ending = put({"a.d88", "new.d88", "edits/NORMAL1.bin"});
    EXPECT_EQ(ending.status, 1);
    // The hint comes because NORMAL1.bin without its ending is a name of the set. edited.bin in
    // the table above has no such name in it and gets the plain refusal.
    EXPECT_EQ(ending.err,
              "d88put: edits/NORMAL1.bin: \"NORMAL1.bin\" is no file of disk A, B or C (to put it "
              "as NORMAL1, say NORMAL1=edits/NORMAL1.bin)\n" +
                  nothing);
    // The argument is the one the message proposed, word for word, so a hint that does not work
    // would fail here.
    const ToolRun hinted = put({"a.d88", "new.d88", "NORMAL1=edits/NORMAL1.bin"});
    EXPECT_EQ(hinted.status, 0) << hinted.err;
    EXPECT_EQ(cut("new.d88").at("NORMAL1"), normal1);
}
