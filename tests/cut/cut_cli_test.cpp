// End-to-end runs of the built d88cut in a fresh empty folder, with the D88
// file kept outside it: exit status, exact console bytes, exact files.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/long_walks.h"
#include "fixtures/walk_attacks.h"
#include "tests/support/run_tool.h"
#include "tests/support/shift_jis.h"
#include "tests/support/temp_dir.h"

namespace {

using FileSet = std::map<std::string, Bytes>;

const std::string kSystemDiskLine = shiftJis("Disk A (システム)を認識しました.\n");
const std::string kDiskBLine = shiftJis("Disk B (テンブラ) を認識しました.\n");
const std::string kDiskCLine = shiftJis("Disk C (カロヴェン) を認識しました.\n");
const std::string kUserDiskLine = shiftJis("ユーザーディスクを認識しました.\n");
const std::string kOpenFailure = shiftJis("ファイルをオープンできません.\n");

struct FileSpec {
    const char* name;
    int track;
    int sector;
    std::size_t size;
};

// The files of each disk, written out here from the disks' documented
// layout rather than taken from the program's tables.
const FileSpec kSystemFiles[] = {
    {"PROG", 0, 2, 12800},     {"PROG2", 21, 5, 4096},  {"PSGDRV", 78, 1, 1536},
    {"OPMDRV", 78, 7, 1536},   {"OP", 3, 3, 24576},     {"NORMAL1", 28, 5, 16384},
    {"NORMAL2", 32, 5, 49152}, {"FENU1", 44, 5, 24576}, {"FENU2", 50, 5, 32768},
    {"FENU3", 58, 5, 32768},
};
const FileSpec kDiskBFiles[] = {
    {"TEMBRA1", 0, 3, 24576},
    {"TEMBRA2", 16, 3, 12288},
    {"TEMBRA3", 6, 3, 40960},
};

std::vector<FileSpec> diskCFiles() {
    std::vector<FileSpec> files = {
        {"KALOVEN1", 11, 2, 16384}, {"KALOVEN2", 2, 10, 34816}, {"KALOVEN3", 36, 2, 49152}};
    static const char* const names[] = {"KALOVEN4",  "KALOVEN5",  "KALOVEN6",  "KALOVEN7",
                                        "KALOVEN8",  "KALOVEN9",  "KALOVEN10", "KALOVEN11",
                                        "KALOVEN12", "KALOVEN13", "KALOVEN14", "KALOVEN15"};
    for (int k = 4; k <= 15; ++k) {
        files.push_back({names[k - 4], 2 * k + 41, 1, 8192});
    }
    return files;
}

template <typename Files>
std::string cuttingLines(const Files& files) {
    std::string lines;
    for (const FileSpec& file : files) {
        lines += std::string("cutting ... ") + file.name + "\n";
    }
    return lines;
}

template <typename Files>
FileSet expectedFiles(const Files& files, const Bytes& flat) {
    FileSet set;
    for (const FileSpec& file : files) {
        set[file.name] = flatSlice(flat, file.track, file.sector, file.size);
    }
    return set;
}

FileSet filesIn(const TempDir& dir) {
    FileSet set;
    for (const std::string& name : dir.entries()) {
        set[name] =
            std::filesystem::is_directory(dir.file(name)) ? Bytes{} : readFile(dir.file(name));
    }
    return set;
}

// Compares by name first, so that a failure says which file is wrong rather
// than dumping megabytes.
void expectFiles(const TempDir& dir, const FileSet& expected) {
    const FileSet actual = filesIn(dir);
    std::vector<std::string> actualNames, expectedNames;
    for (const auto& entry : actual) actualNames.push_back(entry.first);
    for (const auto& entry : expected) expectedNames.push_back(entry.first);
    ASSERT_EQ(actualNames, expectedNames);
    for (const auto& [name, bytes] : expected) {
        const Bytes& got = actual.at(name);
        EXPECT_EQ(got.size(), bytes.size()) << name;
        EXPECT_TRUE(got == bytes) << name << " differs";
    }
}

class CommandLine : public ::testing::Test {
protected:
    // Writes the D88 file outside the working folder and runs the tool on it.
    ToolRun cut(const Bytes& file) {
        return runTool(work.path(), {input.write("input.d88", file)});
    }

    TempDir input;
    TempDir work;
};

Bytes systemFlat() { return flatDisk(11, kSystemDiskSignature); }
Bytes diskBFlat() { return flatDisk(12, kDiskBSignature); }
Bytes diskCFlat() { return flatDisk(13, kDiskCSignature); }

}  // namespace

TEST_F(CommandLine, WrongArgumentCountDrawsTheUsageText) {
    std::string usage = "Usage: " + toolPath() + " [d88file]\n";
    if (toolIsWindowsExe()) {
        // Windows builds argument 0 itself (Wine makes it a full DOS path
        // such as Z:\...\d88cut.exe): the text must name this executable.
        const std::string err = runTool(work.path(), {}).err;
        const std::string prefix = "Usage: ";
        const std::string suffix = " [d88file]\n";
        ASSERT_GT(err.size(), prefix.size() + suffix.size()) << err;
        ASSERT_EQ(err.substr(0, prefix.size()), prefix) << err;
        ASSERT_EQ(err.substr(err.size() - suffix.size()), suffix) << err;
        const std::string name =
            err.substr(prefix.size(), err.size() - prefix.size() - suffix.size());
        const std::string exe = toolPath().substr(toolPath().find_last_of('/') + 1);
        EXPECT_EQ(name.substr(name.find_last_of("\\/") + 1), exe) << name;
        usage = err;
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"a.d88", "b.d88"}}) {
        const ToolRun run = runTool(work.path(), arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, usage);
    }
    expectFiles(work, {});
}

TEST_F(CommandLine, EmptyArgumentVectorDrawsTheUsageTextWithTheToolsOwnName) {
    if (std::getenv("D88CUT_LAUNCHER") != nullptr) {
        GTEST_SKIP() << "a launcher always passes the program's name on";
    }
    const ToolRun bare = runTool(work.path(), {}, /*noArguments=*/true);
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, "Usage: d88cut [d88file]\n");
    expectFiles(work, {});
}

TEST_F(CommandLine, FileWithAJapaneseNameOpens) {
    // Wine turns its Unix arguments into Windows' UTF-16 by the locale, so it
    // gets a UTF-8 one; its ANSI code page there is 1252, which has no
    // Japanese, so only the wide-character path can open this name.
    const std::string path = input.write(
        "ディスク ユーザー.d88", setDiskBuilder(flatDisk(14, kUserDiskSignature), "USER").build());
    const ToolRun run = runTool(work.path(), {path}, false, {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kUserDiskLine);
}

TEST_F(CommandLine, ConsoleLinesEndInLineFeedsAndInCrLfOnWindows) {
    // A Windows d88cut keeps its C library's text mode: redirected, every
    // line ends in CR LF, as Windows text files do.
    const std::string newline = toolIsWindowsExe() ? "\r\n" : "\n";
    const ToolRun user = cut(setDiskBuilder(flatDisk(14, kUserDiskSignature), "USER").build());
    EXPECT_EQ(user.rawOut, shiftJis("ユーザーディスクを認識しました.") + newline);
    EXPECT_EQ(user.rawErr, "");
    const ToolRun missing = runTool(work.path(), {input.file("missing.d88")});
    EXPECT_EQ(missing.rawOut, "");
    EXPECT_EQ(missing.rawErr, shiftJis("ファイルをオープンできません.") + newline);
    const ToolRun usage = runTool(work.path(), {});
    ASSERT_GE(usage.rawErr.size(), newline.size() + 1);
    EXPECT_EQ(usage.rawErr.substr(usage.rawErr.size() - newline.size() - 1), "]" + newline);
}

TEST_F(CommandLine, UnopenableFileIsReportedWithoutItsName) {
    std::filesystem::create_directory(input.file("folder.d88"));
    for (const char* name : {"missing.d88", "folder.d88"}) {
        const ToolRun run = runTool(work.path(), {input.file(name)});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, kOpenFailure) << name;
    }
    expectFiles(work, {});
}

TEST_F(CommandLine, FileWithoutACompleteHeaderIsPassedOverInSilence) {
    for (const Bytes& file : {Bytes{}, filled(687, 0)}) {
        const ToolRun run = cut(file);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    expectFiles(work, {});
}

TEST_F(CommandLine, SystemDiskYieldsItsTenFiles) {
    const Bytes flat = systemFlat();
    const ToolRun run = cut(setDiskBuilder(flat, "SYSTEM").build());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kSystemDiskLine + cuttingLines(kSystemFiles));
    expectFiles(work, expectedFiles(kSystemFiles, flat));

    // PROG's last sector is OP's first; PROG opens with the signature.
    const Bytes prog = readFile(work.file("PROG"));
    const Bytes op = readFile(work.file("OP"));
    EXPECT_EQ(Bytes(prog.end() - 256, prog.end()), Bytes(op.begin(), op.begin() + 256));
    EXPECT_EQ(std::string(prog.begin(), prog.begin() + 15), "IPL:VORNX1 :1.0");
}

TEST_F(CommandLine, DiskCRunsCrossTracksAndHeads) {
    const Bytes flat = diskCFlat();
    const ToolRun run = cut(setDiskBuilder(flat, "DISK C").build());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kDiskCLine + cuttingLines(diskCFiles()));
    expectFiles(work, expectedFiles(diskCFiles(), flat));
}

TEST_F(CommandLine, MissingTrackLeavesZerosOrNoFileAtAll) {
    // Track index 16 holds TEMBRA2's first sectors and TEMBRA3's last two.
    const Bytes flat = diskBFlat();
    D88Builder disk = setDiskBuilder(flat, "DISK B");
    disk.dropTrack(16);
    const ToolRun run = cut(disk.build());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.err,
        "d88cut: TEMBRA2: not written: track absent at track 16 (C8 H0 R3)\n"
        "d88cut: TEMBRA3: 512 of 40960 bytes are zeros: track absent at track 16 (C8 H0 R1)\n");
    EXPECT_EQ(run.out, kDiskBLine + "cutting ... TEMBRA1\ncutting ... TEMBRA3\n");
    Bytes tembra3 = flatSlice(flat, 6, 3, 40960);
    std::fill(tembra3.end() - 512, tembra3.end(), 0);
    expectFiles(work, {{"TEMBRA1", flatSlice(flat, 0, 3, 24576)}, {"TEMBRA3", tembra3}});
}

TEST_F(CommandLine, ShortFileNeverCarriesBytesOfAnEarlierFile) {
    // The system disk fills the buffer far past 40,448 bytes before disk B's
    // TEMBRA3 breaks off there.
    const Bytes flatB = diskBFlat();
    D88Builder diskB = setDiskBuilder(flatB, "DISK B");
    diskB.dropTrack(16);
    const ToolRun run =
        cut(concat({setDiskBuilder(systemFlat(), "SYSTEM").build(), diskB.build()}));
    EXPECT_EQ(run.status, 0);
    const Bytes tembra3 = readFile(work.file("TEMBRA3"));
    ASSERT_EQ(tembra3.size(), 40960u);
    EXPECT_EQ(Bytes(tembra3.begin(), tembra3.end() - 512), flatSlice(flatB, 6, 3, 40448));
    EXPECT_EQ(Bytes(tembra3.end() - 512, tembra3.end()), Bytes(512, 0));
}

TEST_F(CommandLine, ImagesAreTakenInFileOrderAndLaterFilesReplaceEarlierOnes) {
    const Bytes flatB = diskBFlat();
    const Bytes firstSystem = systemFlat();
    const Bytes secondSystem = flatDisk(21, kSystemDiskSignature);
    const ToolRun run =
        cut(concat({setDiskBuilder(flatB, "B").build(), setDiskBuilder(firstSystem, "A1").build(),
                    setDiskBuilder(secondSystem, "A2").build()}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kDiskBLine + cuttingLines(kDiskBFiles) + kSystemDiskLine +
                           cuttingLines(kSystemFiles) + kSystemDiskLine +
                           cuttingLines(kSystemFiles));
    FileSet expected = expectedFiles(kSystemFiles, secondSystem);
    const FileSet diskB = expectedFiles(kDiskBFiles, flatB);
    expected.insert(diskB.begin(), diskB.end());
    expectFiles(work, expected);
}

TEST_F(CommandLine, UserDiskIsOnlyReportedAndAnImageWithoutTrackZeroDrawsNothing) {
    D88Builder noTrackZero = setDiskBuilder(systemFlat(), "NO TRACK 0");
    noTrackZero.dropTrack(0);
    const ToolRun run = cut(concat(
        {setDiskBuilder(flatDisk(14, kUserDiskSignature), "USER").build(), noTrackZero.build()}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kUserDiskLine);
    expectFiles(work, {});
}

// What d88cut says of a system disk whose track 0 holds sectors 1 and 2
// alone: PROG is cut short, every other file has no first sector.
const std::string kNothingButProg =
    "d88cut: PROG: 12544 of 12800 bytes are zeros: sector missing at track 0 (C0 H0 R3)\n"
    "d88cut: PROG2: not written: track absent at track 21 (C10 H1 R5)\n"
    "d88cut: PSGDRV: not written: track absent at track 78 (C39 H0 R1)\n"
    "d88cut: OPMDRV: not written: track absent at track 78 (C39 H0 R7)\n"
    "d88cut: OP: not written: track absent at track 3 (C1 H1 R3)\n"
    "d88cut: NORMAL1: not written: track absent at track 28 (C14 H0 R5)\n"
    "d88cut: NORMAL2: not written: track absent at track 32 (C16 H0 R5)\n"
    "d88cut: FENU1: not written: track absent at track 44 (C22 H0 R5)\n"
    "d88cut: FENU2: not written: track absent at track 50 (C25 H0 R5)\n"
    "d88cut: FENU3: not written: track absent at track 58 (C29 H0 R5)\n";

TEST_F(CommandLine, OnlyAWholeSignatureSectorWithTheExactTagIsRecognised) {
    const auto withSignatureSector = [](const std::string& signature, int n, std::size_t bytes) {
        D88Builder disk;
        SectorRecord record;
        record.id = {0, 0, 2, static_cast<std::uint8_t>(n)};
        record.data = text(signature, bytes);
        record.data.back() = 0x5A;  // bytes after the tag do not matter
        disk.track(0).sector({0, 0, 1, 1}, filled(256, 0xE5)).sector(record);
        return disk.build();
    };
    const struct {
        const char* what;
        Bytes image;
        std::string out;
    } cases[] = {
        {"system disk tag", withSignatureSector("IPL:VORNX1 :1.0", 1, 256),
         kSystemDiskLine + "cutting ... PROG\n"},
        {"tag in lower case", withSignatureSector("ipl:vornx1 :1.0", 1, 256), ""},
        {"fourteen characters of the tag", withSignatureSector("USR:VORNX1 :1.", 1, 256), ""},
        {"disk B tag with X1", withSignatureSector("TMB:VORNX1 :1.0", 1, 256), ""},
        {"user disk tag", withSignatureSector("USR:VORNX1 :1.0", 1, 256), kUserDiskLine},
        {"sector of N 2", withSignatureSector("USR:VORNX1 :1.0", 2, 512), ""},
        {"128 data bytes", withSignatureSector("USR:VORNX1 :1.0", 1, 128), ""},
        {"255 data bytes", withSignatureSector("USR:VORNX1 :1.0", 1, 255), ""},
        {"512 data bytes under N 1", withSignatureSector("USR:VORNX1 :1.0", 1, 512), kUserDiskLine},
    };
    for (const auto& c : cases) {
        const ToolRun run = cut(c.image);
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.out == kSystemDiskLine + "cutting ... PROG\n" ? kNothingButProg : "")
            << c.what;
    }
    // The one system disk here has only sectors 1 and 2: PROG is the
    // signature sector and zeros, and nothing else can be cut.
    Bytes prog = text("IPL:VORNX1 :1.0", 256);
    prog.back() = 0x5A;
    prog.resize(12800, 0);
    expectFiles(work, {{"PROG", prog}});
}

TEST_F(CommandLine, OnlyTheFirstSixtyFourImagesAreExamined) {
    D88Builder user;
    user.track(0).sector({0, 0, 2, 1}, text(kUserDiskSignature));
    std::vector<Bytes> images(65, user.build());
    const ToolRun run = cut(concat(images));
    EXPECT_EQ(run.status, 0);
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        expected += kUserDiskLine;
    }
    EXPECT_EQ(run.out, expected);
}

TEST_F(CommandLine, ExistingFileOfTheSameNameIsReplaced) {
    work.write("PROG", filled(20000, 0x77));
    work.write("UNRELATED", filled(10, 0x66));
    const Bytes flat = systemFlat();
    const ToolRun run = cut(setDiskBuilder(flat, "SYSTEM").build());
    EXPECT_EQ(run.status, 0);
    FileSet expected = expectedFiles(kSystemFiles, flat);
    expected["UNRELATED"] = filled(10, 0x66);
    expectFiles(work, expected);
}

TEST_F(CommandLine, TheInputIsNeverReplacedByAFileCutFromIt) {
    namespace fs = std::filesystem;
    const Bytes flat = systemFlat();
    const Bytes image = setDiskBuilder(flat, "SYSTEM").build();
    const std::string allLines = kSystemDiskLine + cuttingLines(kSystemFiles);
    FileSet others = expectedFiles(kSystemFiles, flat);
    others.erase("PROG");
    const std::string refused = "d88cut: PROG: not written: it is the input file\n";

    // The image itself is called PROG, in the folder the files go to.
    {
        TempDir here;
        here.write("PROG", image);
        const ToolRun run = runTool(here.path(), {"PROG"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, allLines);
        EXPECT_EQ(run.err, refused);
        FileSet expected = others;
        expected["PROG"] = image;
        expectFiles(here, expected);
    }
    // A hard link called PROG to the image is the same file.
    {
        TempDir here;
        const std::string d88 = input.write("linked.d88", image);
        fs::create_hard_link(d88, here.file("PROG"));
        const ToolRun run = runTool(here.path(), {d88});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, allLines);
        EXPECT_EQ(run.err, refused);
        FileSet expected = others;
        expected["PROG"] = image;
        expectFiles(here, expected);
        EXPECT_EQ(readFile(d88), image);
    }
    // A symbolic link called PROG that leads to the image names the input
    // too, whether the image was named by the link or by its own name: the
    // link stays. (Wine shows a Windows program no link, only the file it
    // leads to.)
    if (!toolIsWindowsExe()) {
        for (const bool byLink : {true, false}) {
            TempDir here;
            const std::string d88 = input.write("pointed.d88", image);
            fs::create_symlink(d88, here.file("PROG"));
            const ToolRun run = runTool(here.path(), {byLink ? here.file("PROG") : d88});
            EXPECT_EQ(run.status, 2) << byLink;
            EXPECT_EQ(run.out, allLines) << byLink;
            EXPECT_EQ(run.err, refused) << byLink;
            FileSet expected = others;
            expected["PROG"] = image;
            expectFiles(here, expected);
            EXPECT_TRUE(fs::is_symlink(here.file("PROG")));
            EXPECT_EQ(readFile(d88), image);
        }
    }
    // A file of the input's size that is another file is replaced.
    {
        TempDir here;
        here.write("PROG", Bytes(image.size(), 0x11));
        const ToolRun run = runTool(here.path(), {input.write("other.d88", image)});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expectFiles(here, expectedFiles(kSystemFiles, flat));
    }
}

TEST_F(CommandLine, FileThatCannotBeWrittenIsReportedAndTheRestStillCut) {
    std::filesystem::create_directory(work.file("OP"));
    work.write("OP/KEEP", filled(3, 0x55));
    const Bytes flat = systemFlat();
    const ToolRun run = cut(setDiskBuilder(flat, "SYSTEM").build());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kSystemDiskLine + cuttingLines(kSystemFiles));
    // The reason is the C library's: Windows refuses to replace a directory
    // with "access denied", which its library spells "Permission denied".
    EXPECT_EQ(run.err, toolIsWindowsExe() ? "d88cut: cannot write OP: Permission denied\n"
                                          : "d88cut: cannot write OP: Is a directory\n");
    FileSet expected = expectedFiles(kSystemFiles, flat);
    expected["OP"] = Bytes{};  // still the directory, nothing beside it
    expectFiles(work, expected);
    EXPECT_EQ(readFile(work.file("OP/KEEP")), filled(3, 0x55));
}

// A file size limit of 24 KiB lets the kernel take only part of each larger
// file's one write; the rest is refused (EFBIG, with SIGXFSZ ignored). Such
// a file must be reported, not kept short, and leave nothing behind, and
// the run goes on to the files after it.
TEST_F(CommandLine, FileTheSystemTakesOnlyPartOfIsReportedAndLeftOut) {
    const Bytes flat = systemFlat();
    const std::string path = input.write("input.d88", setDiskBuilder(flat, "SYSTEM").build());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 65536) {
        GTEST_SKIP() << "file size limit already below what the test needs";
    }
    rlimit limited = saved;
    limited.rlim_cur = 24576;
    // The tool starts with SIGXFSZ at its default, which ends a process
    // at its first write past the limit: it must ignore the signal itself.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ToolRun run = runTool(work.path(), {path});
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kSystemDiskLine + cuttingLines(kSystemFiles));
    // Under Wine the host's limit reaches a Windows d88cut as a failed write
    // that its C library reports as "Invalid argument".
    const std::string reason = toolIsWindowsExe() ? "Invalid argument" : "File too large";
    EXPECT_EQ(run.err, "d88cut: cannot write NORMAL2: " + reason + "\n" +
                           "d88cut: cannot write FENU2: " + reason + "\n" +
                           "d88cut: cannot write FENU3: " + reason + "\n");
    FileSet expected = expectedFiles(kSystemFiles, flat);  // OP is exactly 24 KiB
    expected.erase("NORMAL2");
    expected.erase("FENU2");
    expected.erase("FENU3");
    expectFiles(work, expected);
}

// --- faults on write --------------------------------------------------------
// A file that cannot be written draws its error line, leaves nothing under
// its name (nor a temporary beside it) and an existing file of that name as
// it was, and the other files are still written.

namespace {

// Runs the tool as the user nobody when the tests run as root, for whom
// permission bits stop no write. Sets the launcher for as long as it lives.
class UnprivilegedLauncher {
public:
    UnprivilegedLauncher() {
        const char* old = std::getenv("D88CUT_LAUNCHER");
        hadOld_ = old != nullptr;
        old_ = hadOld_ ? old : "";
        if (geteuid() == 0) {
            const std::string launcher =
                "setpriv --reuid=65534 --regid=65534 --clear-groups " + old_;
            setenv("D88CUT_LAUNCHER", launcher.c_str(), 1);
        }
    }
    ~UnprivilegedLauncher() {
        if (hadOld_) {
            setenv("D88CUT_LAUNCHER", old_.c_str(), 1);
        } else {
            unsetenv("D88CUT_LAUNCHER");
        }
    }
    UnprivilegedLauncher(const UnprivilegedLauncher&) = delete;
    UnprivilegedLauncher& operator=(const UnprivilegedLauncher&) = delete;

private:
    bool hadOld_ = false;
    std::string old_;
};

// A tmpfs of `pages` pages of 4 KiB mounted on a fresh folder, unmounted
// when it goes; mounted() is false where this process may not mount (and
// on a system other than Linux, whose mount takes other arguments).
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& path, int pages) : path_(path) {
#if defined(__linux__)
        const std::string options = "size=" + std::to_string(pages * 4) + "k,mode=0755";
        mounted_ = std::filesystem::create_directory(path_) &&
                   mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
        (void)pages;
#endif
    }
    ~SmallFileSystem() {
#if defined(__linux__)
        if (mounted_) {
            umount2(path_.c_str(), MNT_DETACH);
        }
#endif
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

std::vector<std::string> entriesOf(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(CommandLine, ReadOnlyFolderDrawsAnErrorLinePerFileAndKeepsWhatWasThere) {
    namespace fs = std::filesystem;
    work.write("PROG", filled(100, 0x77));
    const std::string disk =
        input.write("input.d88", setDiskBuilder(systemFlat(), "SYSTEM").build());
    // nobody must be able to read the input and enter the folder.
    fs::permissions(input.path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    fs::permissions(disk, fs::perms::others_read, fs::perm_options::add);
    fs::permissions(work.path(),
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);

    if (geteuid() == 0 && toolIsWindowsExe()) {
        GTEST_SKIP() << "Wine's prefix is root's: the user nobody cannot run a Windows build";
    }
    const UnprivilegedLauncher unprivileged;
    // The build may lie where nobody cannot reach it.
    const ToolRun probe = runTool(work.path(), {});
    if (probe.status != 1 || probe.err.rfind("Usage: ", 0) != 0) {
        GTEST_SKIP() << "the user nobody cannot run " << toolPath();
    }
    const ToolRun run = runTool(work.path(), {disk});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kSystemDiskLine + cuttingLines(kSystemFiles));
    std::string errors;
    for (const FileSpec& file : kSystemFiles) {
        errors += std::string("d88cut: cannot write ") + file.name + ": Permission denied\n";
    }
    EXPECT_EQ(run.err, errors);
    expectFiles(work, {{"PROG", filled(100, 0x77)}});
}

TEST_F(CommandLine, FullFileSystemFailsTheFilesThatDoNotFitAndWritesTheRest) {
    // 27 pages of 4 KiB. An old NORMAL2 of one page stands there, and the
    // files take pages in table order: PROG 4, PROG2 1, PSGDRV 1, OPMDRV 1,
    // OP 6, NORMAL1 4 leave 9; NORMAL2 needs 12 and fails, its temporary
    // removed; FENU1 takes 6 of the 9; FENU2 and FENU3 need 8 each and fail.
    // Every step is at least three pages away from the other outcome.
    const std::string mountPoint = work.file("small");
    const SmallFileSystem small(mountPoint, 27);
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and a mount namespace)";
    }
    const Bytes oldNormal2 = filled(100, 0x77);
    {
        std::ofstream out(mountPoint + "/NORMAL2", std::ios::binary);
        out.write(reinterpret_cast<const char*>(oldNormal2.data()),
                  static_cast<std::streamsize>(oldNormal2.size()));
    }
    const Bytes flat = systemFlat();
    const ToolRun run =
        runTool(mountPoint, {input.write("input.d88", setDiskBuilder(flat, "SYSTEM").build())});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kSystemDiskLine + cuttingLines(kSystemFiles));
    // Under Wine a full disk reaches a Windows d88cut as a failed write that
    // its C library reports as "Invalid argument".
    const std::string reason = toolIsWindowsExe() ? "Invalid argument" : "No space left on device";
    EXPECT_EQ(run.err, "d88cut: cannot write NORMAL2: " + reason + "\n" +
                           "d88cut: cannot write FENU2: " + reason + "\n" +
                           "d88cut: cannot write FENU3: " + reason + "\n");
    FileSet expected = expectedFiles(kSystemFiles, flat);
    expected["NORMAL2"] = oldNormal2;
    expected.erase("FENU2");
    expected.erase("FENU3");
    std::vector<std::string> expectedNames;
    for (const auto& entry : expected) expectedNames.push_back(entry.first);
    ASSERT_EQ(entriesOf(mountPoint), expectedNames);
    for (const auto& [name, bytes] : expected) {
        EXPECT_TRUE(readFile(mountPoint + "/" + name) == bytes) << name << " differs";
    }
}

// --- standard output lost ----------------------------------------------------
// The recognition and "cutting" lines are an output like the files: where
// standard output takes none of them, the run says so on standard error and
// fails, after cutting every file all the same.

TEST_F(CommandLine, LostStandardOutputIsReportedAndFailsTheRun) {
    const Bytes flat = systemFlat();
    const std::string disk = input.write("input.d88", setDiskBuilder(flat, "SYSTEM").build());
    const std::string empty = input.write("empty.d88", Bytes{});
    const struct {
        const char* what;
        std::string path;
        StreamTarget out;
        StreamTarget err;
        int status;
        std::string errText;  // when standard error is captured
        bool cuts;
    } cases[] = {
        {"full device", disk, StreamTarget::full, StreamTarget::captured, 2,
         "d88cut: cannot write standard output: No space left on device\n", true},
        {"closed", disk, StreamTarget::closed, StreamTarget::captured, 2,
         "d88cut: cannot write standard output: Bad file descriptor\n", true},
        // Nothing left to tell it to but the exit status.
        // Not a signal that ends the run part of the way through.
        {"reader gone", disk, StreamTarget::widowedPipe, StreamTarget::captured, 2,
         // Wine's C library reports the failed write to such a pipe as an
         // invalid argument.
         std::string("d88cut: cannot write standard output: ") +
             (toolIsWindowsExe() ? "Invalid argument" : "Broken pipe") + "\n",
         true},
        {"closed, standard error too", disk, StreamTarget::closed, StreamTarget::closed, 2, "",
         true},
        {"full, standard error too", disk, StreamTarget::full, StreamTarget::full, 2, "", true},
        // Nothing to write is no failure.
        {"closed, empty file", empty, StreamTarget::closed, StreamTarget::captured, 0, "", false},
        {"full, empty file", empty, StreamTarget::full, StreamTarget::captured, 0, "", false},
    };
    for (const auto& c : cases) {
        if (toolIsWindowsExe() && c.out == StreamTarget::closed && c.err == StreamTarget::closed) {
            // Wine hands a program whose descriptors 1 and 2 are both
            // closed standard handles that take every write (seen with
            // standard input on /dev/null): the failure never reaches it.
            continue;
        }
        std::filesystem::remove_all(work.path());
        std::filesystem::create_directory(work.path());
        const ToolRun run = runToolWithStreams(work.path(), {c.path}, c.out, c.err);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.err, c.errText) << c.what;
        expectFiles(work, c.cuts ? expectedFiles(kSystemFiles, flat) : FileSet{});
    }
}

TEST_F(CommandLine, LostStandardOutputAndAnUnwritableFileAreBothReported) {
    std::filesystem::create_directory(work.file("OP"));
    const Bytes flat = systemFlat();
    const std::string disk = input.write("input.d88", setDiskBuilder(flat, "SYSTEM").build());
    const ToolRun run =
        runToolWithStreams(work.path(), {disk}, StreamTarget::full, StreamTarget::captured);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              std::string(toolIsWindowsExe() ? "d88cut: cannot write OP: Permission denied\n"
                                             : "d88cut: cannot write OP: Is a directory\n") +
                  "d88cut: cannot write standard output: No space left on device\n");
}

// --- input that cannot seek ---------------------------------------------

namespace {

// Runs a shell command line with $0 the D88 file, $1 the tool and $2 a
// scratch folder outside the working folder.
ToolRun runShell(const std::string& shell, const std::string& workingDir, const std::string& script,
                 const std::string& d88, const std::string& tool, const std::string& scratch) {
    return runTool(shell, workingDir, {"-c", script, d88, tool, scratch});
}

bool toolRunsDirectly() {
    const char* launcher = std::getenv("D88CUT_LAUNCHER");
    return !toolIsWindowsExe() && (launcher == nullptr || launcher[0] == '\0');
}

}  // namespace

TEST_F(CommandLine, InputThatCannotSeekIsCutAsTheSameBytesInAFile) {
    if (!toolRunsDirectly()) {
        GTEST_SKIP() << "the shell hands a pipe to a native program only";
    }
    // Three disks, about 1 MB: far more than a pipe holds, so a reader that
    // stopped early would leave its writer to die of SIGPIPE.
    const Bytes file =
        concat({setDiskBuilder(systemFlat(), "A").build(), setDiskBuilder(diskBFlat(), "B").build(),
                setDiskBuilder(diskCFlat(), "C").build()});
    const ToolRun plain = cut(file);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.err, "");
    const FileSet expected = filesIn(work);
    ASSERT_EQ(expected.size(), 28u);  // the three tables together
    const std::string d88 = input.file("input.d88");

    // The writer's status goes to a file, so that a writer killed by
    // SIGPIPE (status 141 from the shell) shows.
    const struct {
        const char* what;
        const char* shell;
        const char* script;
    } ways[] = {
        {"a pipe as /dev/stdin", "/bin/sh",
         "{ cat \"$0\"; echo $? >\"$2/writer\"; } | \"$1\" /dev/stdin"},
        {"a FIFO with a writer", "/bin/sh",
         "mkfifo \"$2/fifo\" || exit 9; { cat \"$0\" >\"$2/fifo\"; echo $? >\"$2/writer\"; } & "
         "\"$1\" \"$2/fifo\"; status=$?; wait; exit $status"},
        {"process substitution", "/bin/bash",
         "\"$1\" <(cat \"$0\"; echo $? >\"$2/writer\"); status=$?; wait; exit $status"},
    };
    for (const auto& way : ways) {
        if (!fileExists(way.shell)) {
            continue;
        }
        TempDir piped;
        TempDir scratch;
        const ToolRun run =
            runShell(way.shell, piped.path(), way.script, d88, toolPath(), scratch.path());
        EXPECT_EQ(run.status, plain.status) << way.what;
        EXPECT_EQ(run.rawOut, plain.rawOut) << way.what;
        EXPECT_EQ(run.rawErr, plain.rawErr) << way.what;
        expectFiles(piped, expected);
        // Process substitution's writer may still be finishing: wait for it.
        for (int i = 0; i < 500 && !fileExists(scratch.file("writer")); ++i) {
            usleep(10000);
        }
        const Bytes writer = readFile(scratch.file("writer"));
        EXPECT_EQ(std::string(writer.begin(), writer.end()), "0\n") << way.what;
    }
}

TEST_F(CommandLine, InputThatCannotSeekPastTheCopyLimitIsUnopenable) {
    if (!toolRunsDirectly()) {
        GTEST_SKIP() << "the shell hands a pipe to a native program only";
    }
    // A d88cut whose copy limit is 1 MiB: a system disk padded with zeros to
    // exactly the limit is cut as from a file, one byte more is refused.
    constexpr std::size_t kLimit = 1u << 20;
    Bytes atLimit = setDiskBuilder(systemFlat(), "A").build();
    atLimit.resize(kLimit, 0);
    Bytes pastLimit = atLimit;
    pastLimit.push_back(0);
    const std::string script = "cat \"$0\" | \"$1\" /dev/stdin";

    const ToolRun plain = cut(atLimit);
    ASSERT_EQ(plain.status, 0);
    const FileSet expected = filesIn(work);
    ASSERT_EQ(expected.size(), 10u);

    TempDir fits;
    const ToolRun run = runShell("/bin/sh", fits.path(), script, input.write("at.d88", atLimit),
                                 D88CUT_SMALL_COPY_EXECUTABLE, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.rawOut, plain.rawOut);
    EXPECT_EQ(run.rawErr, "");
    expectFiles(fits, expected);

    TempDir refused;
    const ToolRun past =
        runShell("/bin/sh", refused.path(), script, input.write("past.d88", pastLimit),
                 D88CUT_SMALL_COPY_EXECUTABLE, "");
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.out, "");
    EXPECT_EQ(past.err, kOpenFailure);
    expectFiles(refused, {});

    // The same bytes in a file are no copy, and no limit applies.
    TempDir direct;
    const ToolRun fromFile =
        runTool(D88CUT_SMALL_COPY_EXECUTABLE, direct.path(), {input.file("past.d88")});
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromFile.rawOut, plain.rawOut);
    expectFiles(direct, expected);
}

TEST_F(CommandLine, InputThatCannotSeekBeyondAFileSizeLimitIsUnopenable) {
    if (!toolRunsDirectly()) {
        GTEST_SKIP() << "the shell hands a pipe to a native program only";
    }
    // The copy of a piped input is a file like any other: under a limit of
    // 64 KiB the copy of about 200 KB fails with EFBIG, which must be the
    // open failure, with the folder that could not take the copy, not
    // SIGXFSZ ending the run; the writer is still read to its end.
    const std::string d88 = input.write("input.d88", setDiskBuilder(systemFlat(), "A").build());
    TempDir scratch;
    const ToolRun run = runShell("/bin/sh", work.path(),
                                 "ulimit -f 64 || exit 9; unset TMPDIR; { cat \"$0\"; echo $? "
                                 ">\"$2/writer\"; } | \"$1\" /dev/stdin",
                                 d88, toolPath(), scratch.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "d88cut: cannot copy the input into /tmp: File too large\n" + kOpenFailure);
    expectFiles(work, {});
    const Bytes writer = readFile(scratch.file("writer"));
    EXPECT_EQ(std::string(writer.begin(), writer.end()), "0\n");
}

// A raw 2D dump of a disk of the set is cut as the D88 image that stands
// for it (what d88conv makes of it) under any name: the same lines, the same
// files. d88cut says nothing of which it took. A D88 file stays D88 under a
// name that says dump; a file longer than a dump, or a dump of no disk of
// the set under another name, gives nothing.
TEST_F(CommandLine, ADumpOfEachDiskIsCutAsItsD88ImageUnderAnyName) {
    const Bytes dumps[] = {systemFlat(), diskBFlat(), diskCFlat(),
                           flatDisk(14, kUserDiskSignature)};
    for (const Bytes& dump : dumps) {
        TempDir fromD88;
        const ToolRun expected =
            runTool(fromD88.path(), {input.write("disk.d88", setDiskBuilder(dump, "").build())});
        ASSERT_EQ(expected.status, 0);
        ASSERT_EQ(expected.err, "");
        const FileSet files = filesIn(fromD88);
        for (const char* name : {"disk.2d", "DISK.2D", "DISKA.img", "disk.dsk", "DISK"}) {
            TempDir out;
            const ToolRun run = runTool(out.path(), {input.write(name, dump)});
            EXPECT_EQ(run.status, 0) << name;
            EXPECT_EQ(run.rawOut, expected.rawOut) << name;
            EXPECT_EQ(run.rawErr, expected.rawErr) << name;
            expectFiles(out, files);
        }
    }

    // A D88 file under a dump's name: disk B's 19 tracks, and disk A cut
    // short by the end of the file, are cut as they are under .d88.
    D88Builder fewTracks = setDiskBuilder(diskBFlat(), "DISK B");
    for (int t = 19; t < kSetTracks; ++t) {
        fewTracks.dropTrack(t);
    }
    Bytes cutShort = setDiskBuilder(systemFlat(), "SYSTEM").build();
    truncate(cutShort, 300000);
    for (const Bytes& d88 : {fewTracks.build(), cutShort}) {
        TempDir fromD88;
        const ToolRun expected = runTool(fromD88.path(), {input.write("disk.d88", d88)});
        ASSERT_NE(expected.out, "");
        for (const char* name : {"disk.2d", "DISK.2D", "disk.img"}) {
            TempDir out;
            const ToolRun run = runTool(out.path(), {input.write(name, d88)});
            EXPECT_EQ(run.status, 0) << name;
            EXPECT_EQ(run.rawOut, expected.rawOut) << name;
            EXPECT_EQ(run.rawErr, expected.rawErr) << name;
            expectFiles(out, filesIn(fromD88));
        }
    }

    Bytes longer = systemFlat();
    longer.push_back(0);
    for (const auto& [name, bytes] :
         {std::pair<const char*, Bytes>{"long.2d", longer},
          std::pair<const char*, Bytes>{"unsigned.img", flatDisk(15, "")},
          std::pair<const char*, Bytes>{"lower.img", flatDisk(16, "ipl:vornx1 :1.0")}}) {
        TempDir out;
        const ToolRun run = runTool(out.path(), {input.write(name, bytes)});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, "") << name;
        expectFiles(out, {});
    }
}

namespace {

// The files a dump of `flat` cut to `length` bytes gives: each whose first
// sector it holds whole, with the bytes it holds and zeros after them.
template <typename Files>
FileSet shortDumpFiles(const Files& files, const Bytes& flat, std::size_t length) {
    FileSet set;
    for (const FileSpec& file : files) {
        const std::size_t start = flatOffset(file.track, file.sector);
        if (start + kSetSectorBytes > length) {
            continue;
        }
        Bytes bytes = flatSlice(flat, file.track, file.sector, file.size);
        if (start + file.size > length) {
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(length - start), bytes.end(), 0);
        }
        set[file.name] = bytes;
    }
    return set;
}

template <typename Files>
std::string shortDumpCuttingLines(const Files& files, std::size_t length) {
    std::string lines;
    for (const FileSpec& file : files) {
        if (flatOffset(file.track, file.sector) + kSetSectorBytes <= length) {
            lines += std::string("cutting ... ") + file.name + "\n";
        }
    }
    return lines;
}

}  // namespace

// A dump cut short is cut for what it holds: every file before the end
// whole, the file the end cuts into with the bytes there are (those of the
// sector cut into too) and zeros after them, the files past the end not
// written; each of the last two named on standard error by the same break
// lines as any damage, standard output and the status as ever. The same
// under a dump's name and, known by its bytes, under another.
TEST_F(CommandLine, AShortDumpIsCutForWhatItHolds) {
    const Bytes flat = systemFlat();
    const std::string pastTheEnd =
        "d88cut: PSGDRV: not written: track past the end of the file at track 78 (C39 H0 R1)\n"
        "d88cut: OPMDRV: not written: track past the end of the file at track 78 (C39 H0 R7)\n";
    const struct {
        const char* what;
        std::size_t length;
        std::string err;
    } cases[] = {
        {"inside the boot sectors", 400, ""},
        {"inside PROG's second sector", 600,
         "d88cut: PROG: 12456 of 12800 bytes are zeros: sector short (88 of 256 bytes, the "
         "file ends inside it) at track 0 (C0 H0 R3)\n"
         "d88cut: PROG2: not written: track past the end of the file at track 21 (C10 H1 R5)\n"
         "d88cut: PSGDRV: not written: track past the end of the file at track 78 (C39 H0 R1)\n"
         "d88cut: OPMDRV: not written: track past the end of the file at track 78 (C39 H0 R7)\n"
         "d88cut: OP: not written: track past the end of the file at track 3 (C1 H1 R3)\n"
         "d88cut: NORMAL1: not written: track past the end of the file at track 28 (C14 H0 "
         "R5)\n"
         "d88cut: NORMAL2: not written: track past the end of the file at track 32 (C16 H0 "
         "R5)\n"
         "d88cut: FENU1: not written: track past the end of the file at track 44 (C22 H0 R5)\n"
         "d88cut: FENU2: not written: track past the end of the file at track 50 (C25 H0 R5)\n"
         "d88cut: FENU3: not written: track past the end of the file at track 58 (C29 H0 R5)\n"},
        {"at a track's start", 67 * 4096, pastTheEnd},
        {"inside a sector of FENU3", 62 * 4096 + 7 * 256 + 100,
         "d88cut: PSGDRV: not written: track past the end of the file at track 78 (C39 H0 R1)\n"
         "d88cut: OPMDRV: not written: track past the end of the file at track 78 (C39 H0 R7)\n"
         "d88cut: FENU3: 15516 of 32768 bytes are zeros: sector short (100 of 256 bytes, the "
         "file ends inside it) at track 62 (C31 H0 R8)\n"},
        {"between two sectors of PSGDRV", 78 * 4096 + 3 * 256,
         "d88cut: PSGDRV: 768 of 1536 bytes are zeros: sector missing (the file ends inside "
         "the track) at track 78 (C39 H0 R4)\n"
         "d88cut: OPMDRV: not written: sector missing (the file ends inside the track) at "
         "track 78 (C39 H0 R7)\n"},
        {"one byte short", 327679, ""},
    };
    for (const auto& c : cases) {
        const Bytes dump(flat.begin(), flat.begin() + static_cast<std::ptrdiff_t>(c.length));
        const bool recognised = c.length >= 512;
        for (const char* name : {"DISKA_partial.2D", "diska.img"}) {
            if (!recognised && std::string(name) == "diska.img") {
                continue;  // too short to be known as a dump by its bytes
            }
            TempDir out;
            const ToolRun run = runTool(out.path(), {input.write(name, dump)});
            EXPECT_EQ(run.status, 0) << c.what << name;
            EXPECT_EQ(run.err, c.err) << c.what << name;
            EXPECT_EQ(run.out, recognised
                                   ? kSystemDiskLine + shortDumpCuttingLines(kSystemFiles, c.length)
                                   : "")
                << c.what << name;
            expectFiles(out, recognised ? shortDumpFiles(kSystemFiles, flat, c.length) : FileSet{});
        }
    }

    // Disk B keeps its files on tracks 0 to 18: a dump of it 27,680 bytes
    // short (tracks 73 to 79 missing) is cut whole.
    const Bytes flatB = diskBFlat();
    TempDir out;
    const ToolRun run =
        runTool(out.path(),
                {input.write("DISKB_partial.2D", Bytes(flatB.begin(), flatB.begin() + 300000))});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kDiskBLine + cuttingLines(kDiskBFiles));
    expectFiles(out, expectedFiles(kDiskBFiles, flatB));
}

namespace {

// Whether a script can mount file systems of its own in a mount namespace
// that it alone sees (root on Linux, with unshare(1)).
bool canMountPrivately() {
    return geteuid() == 0 && fileExists("/usr/bin/unshare") &&
           std::system("unshare -m true >/dev/null 2>&1") == 0;
}

}  // namespace

// A pipe's copy goes to TMPDIR, and to /tmp where TMPDIR cannot take it:
// missing, not a folder, read-only, or full part of the way through the
// copy. The run is then as from a file, without a word.
TEST_F(CommandLine, InputThatCannotSeekIsCopiedPastATmpdirThatCannotTakeIt) {
    if (!toolRunsDirectly()) {
        GTEST_SKIP() << "the shell hands a pipe to a native program only";
    }
    const Bytes file = setDiskBuilder(systemFlat(), "A").build();  // 348,848 bytes
    const ToolRun plain = cut(file);
    ASSERT_EQ(plain.status, 0);
    const FileSet expected = filesIn(work);
    const std::string d88 = input.write("input.d88", file);
    const bool mounts = canMountPrivately();
    const struct {
        const char* what;
        bool mounted;  // needs a file system of its own
        const char* script;
    } cases[] = {
        {"missing", false, "cat \"$0\" | TMPDIR=\"$2/missing\" \"$1\" /dev/stdin"},
        {"not a folder", false,
         ": >\"$2/file\" && cat \"$0\" | TMPDIR=\"$2/file\" \"$1\" /dev/stdin"},
        {"read-only", true,
         "mkdir \"$2/ro\" && mount -t tmpfs -o ro,size=64k none \"$2/ro\" || exit 9; "
         "cat \"$0\" | TMPDIR=\"$2/ro\" \"$1\" /dev/stdin"},
        // 64 KiB take the first blocks of the copy, not the rest.
        {"full", true,
         "mkdir \"$2/full\" && mount -t tmpfs -o size=64k none \"$2/full\" || exit 9; "
         "cat \"$0\" | TMPDIR=\"$2/full\" \"$1\" /dev/stdin"},
    };
    for (const auto& c : cases) {
        if (c.mounted && !mounts) {
            std::cout << "skipped, as it needs root and unshare(1): " << c.what << "\n";
            continue;
        }
        TempDir out;
        TempDir scratch;
        const std::string script =
            c.mounted ? std::string("exec unshare -m sh -c '") + c.script + "' \"$0\" \"$1\" \"$2\""
                      : c.script;
        const ToolRun run =
            runShell("/bin/sh", out.path(), script, d88, toolPath(), scratch.path());
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.rawOut, plain.rawOut) << c.what;
        EXPECT_EQ(run.err, "") << c.what;
        expectFiles(out, expected);
    }
}

// When no folder takes the copy (TMPDIR missing, /tmp read-only), d88cut
// says which folders and why before the open-failure message.
TEST_F(CommandLine, InputThatCannotSeekWithNoFolderForItsCopySaysWhichFolders) {
    if (!toolRunsDirectly()) {
        GTEST_SKIP() << "the shell hands a pipe to a native program only";
    }
    if (!canMountPrivately()) {
        GTEST_SKIP() << "a read-only /tmp needs root and unshare(1)";
    }
    const std::string d88 = input.write("input.d88", setDiskBuilder(systemFlat(), "A").build());
    TempDir scratch;
    // /tmp is made read-only where it stands, so that a build under /tmp
    // still finds d88cut.
    const std::string script =
        "exec unshare -m sh -c 'exec 3<\"$0\" && mount --bind /tmp /tmp && mount -o "
        "remount,bind,ro /tmp || exit 9; "
        "cat <&3 | TMPDIR=\"$2/missing\" \"$1\" /dev/stdin' "
        "\"$0\" \"$1\" \"$2\"";
    const ToolRun run = runShell("/bin/sh", work.path(), script, d88, toolPath(), scratch.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "d88cut: cannot copy the input into " + scratch.path() +
                           "/missing: No such file or directory\n"
                           "d88cut: cannot copy the input into /tmp: Read-only file system\n" +
                           kOpenFailure);
    expectFiles(work, {});
}

// --- an address-space limit ---------------------------------------------------

// The reader's walk memo takes its memory from the heap as its build needs
// it. Under an address-space limit, as `ulimit -v` sets, d88cut must still
// start, cut a clean disk, and answer long walks as it does without the
// limit: under 64 MiB with the memo, under 3 MiB (about what d88cut needs to
// start at all) walking in full once the memo's memory is refused. A limit
// that d88cut cannot start under on this system is left out.
TEST_F(CommandLine, AnAddressSpaceLimitBelowTheWalkMemoChangesNoResult) {
    if (!toolRunsDirectly()) {
        GTEST_SKIP() << "the limit is set by the shell for a native program only";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any such limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any such limit";
#endif
#endif
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"clean system disk", setDiskBuilder(systemFlat(), "A").build()},
        {"long walks", longWalkFile(8, 4000)},
        {"every record an entry", attackFile("room-filling", 256 << 10)},
    };
    for (const char* kib : {"65536", "3072"}) {
        SCOPED_TRACE(std::string("ulimit -v ") + kib);
        const std::string script =
            std::string("ulimit -v ") + kib + " || exit 9; exec \"$1\" \"$0\"";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string d88 = input.write("input.d88", c.file);
            TempDir unlimited;
            const ToolRun plain = runTool(unlimited.path(), {d88});
            TempDir limited;
            TempDir scratch;
            const ToolRun run =
                runShell("/bin/sh", limited.path(), script, d88, toolPath(), scratch.path());
            if ((run.status == 126 || run.status == 127) && limited.entries().empty()) {
                break;  // the program itself does not fit under the limit here
            }
            EXPECT_EQ(run.status, plain.status);
            EXPECT_EQ(run.rawOut, plain.rawOut);
            EXPECT_EQ(run.rawErr, plain.rawErr);
            EXPECT_EQ(limited.entries(), unlimited.entries());
            for (const std::string& name : unlimited.entries()) {
                EXPECT_EQ(readFile(limited.file(name)), readFile(unlimited.file(name))) << name;
            }
        }
    }
}

// --- interrupted runs and temporary names ---------------------------------------

TEST_F(CommandLine, InterruptedRunRemovesTheFileItWasWritingAndDiesOfTheSignal) {
#if !defined(HOLD_WRITE_LIBRARY)
    GTEST_SKIP() << "needs the preload library that holds a write (Linux)";
#else
    if (toolIsWindowsExe()) {
        GTEST_SKIP() << "the preload library holds native writes only";
    }
    // The tool is held in its first write of PSGDRV's temporary, and
    // signalled there; PROG and PROG2 are written by then. An old PSGDRV
    // stands where the new one would go.
    const Bytes flat = systemFlat();
    const std::string disk = input.write("input.d88", setDiskBuilder(flat, "SYSTEM").build());
    const Bytes oldPsgdrv = filled(300, 0x77);
    const struct {
        std::vector<int> sent;     // in this order
        std::vector<int> ignored;  // at the start, as under nohup
        int death;
    } cases[] = {
        // Every signal from outside whose default action ends a process.
        {{SIGINT}, {}, SIGINT},
        {{SIGTERM}, {}, SIGTERM},
        {{SIGHUP}, {}, SIGHUP},
        {{SIGQUIT}, {}, SIGQUIT},
        {{SIGUSR1}, {}, SIGUSR1},
        {{SIGUSR2}, {}, SIGUSR2},
        {{SIGALRM}, {}, SIGALRM},
        {{SIGVTALRM}, {}, SIGVTALRM},
        {{SIGPROF}, {}, SIGPROF},
        {{SIGXCPU}, {}, SIGXCPU},
        {{SIGPOLL}, {}, SIGPOLL},
        {{SIGPWR}, {}, SIGPWR},
        // An ignored signal stays ignored (and is dropped as it comes); the
        // next one ends the run.
        {{SIGHUP, SIGTERM}, {SIGHUP}, SIGTERM},
        {{SIGINT, SIGHUP}, {SIGINT}, SIGHUP},
        {{SIGUSR1, SIGQUIT}, {SIGUSR1}, SIGQUIT},
        // d88cut ignores SIGPIPE itself: a lost standard output is reported.
        {{SIGPIPE, SIGALRM}, {}, SIGALRM},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const int signalNumber : c.sent) {
            what += std::string(strsignal(signalNumber)) + "; ";
        }
        std::filesystem::remove_all(work.path());
        std::filesystem::create_directory(work.path());
        work.write("PSGDRV", oldPsgdrv);
        const TempDir scratch;
        const std::string marker = scratch.file("held");
        StartedTool tool(work.path(), {disk},
                         {std::string("LD_PRELOAD=") + HOLD_WRITE_LIBRARY,
                          "HOLD_WRITE_OF=PSGDRV.d88cut-", "HOLD_WRITE_MARKER=" + marker,
                          // The sanitizer build's runtime wants to be first.
                          "ASAN_OPTIONS=verify_asan_link_order=0"},
                         c.ignored);
        // Bounded only to end a broken run: the marker is there within
        // milliseconds, and nothing is decided by how long it takes.
        for (int waited = 0; !fileExists(marker) && waited < 3000; ++waited) {
            usleep(10000);
        }
        ASSERT_TRUE(fileExists(marker)) << what << ": never reached PSGDRV";
        // Caught in the middle: the temporary is there beside the old file.
        std::vector<std::string> during = work.entries();
        ASSERT_EQ(during.size(), 4u) << what;
        EXPECT_EQ(during[2], "PSGDRV") << what;
        EXPECT_EQ(during[3].rfind("PSGDRV.d88cut-", 0), 0u) << during[3];

        for (const int signalNumber : c.sent) {
            ASSERT_EQ(kill(tool.pid(), signalNumber), 0);
        }
        const ToolRun run = tool.finish();
        EXPECT_EQ(run.signal, c.death) << what << "exit status " << run.status;
        EXPECT_EQ(run.err, "") << what;
        expectFiles(work, {{"PROG", flatSlice(flat, 0, 2, 12800)},
                           {"PROG2", flatSlice(flat, 21, 5, 4096)},
                           {"PSGDRV", oldPsgdrv}});
    }
#endif
}

TEST_F(CommandLine, LeftoversOfEarlierRunsAreNoObstacle) {
    // What a hundred runs of an older d88cut, interrupted while writing
    // PROG, left behind, and files that look like this run's temporaries.
    for (int i = 0; i < 100; ++i) {
        work.write("PROG.d88cut-" + std::to_string(i) + ".tmp", filled(7, 0x11));
    }
    work.write("PROG.d88cut-0000000000000000.tmp", filled(7, 0x22));
    work.write("PROG.d88cut-ffffffffffffffff.tmp", filled(7, 0x33));
    FileSet before = filesIn(work);
    const Bytes flat = systemFlat();
    const Bytes image = setDiskBuilder(flat, "SYSTEM").build();
    // Several runs, so that fresh names are drawn again and again.
    for (int run = 0; run < 5; ++run) {
        const ToolRun cutRun = cut(image);
        EXPECT_EQ(cutRun.status, 0);
        EXPECT_EQ(cutRun.err, "");
    }
    FileSet expected = expectedFiles(kSystemFiles, flat);
    expected.insert(before.begin(), before.end());
    expectFiles(work, expected);
}

TEST_F(CommandLine, ReplacedFileKeepsItsModeAndOwnerAndANewFileGetsTheUsualMode) {
    if (toolIsWindowsExe()) {
        GTEST_SKIP() << "Windows files have no POSIX mode bits";
    }
    namespace fs = std::filesystem;
    const mode_t mask = umask(0);
    umask(mask);
    const Bytes flat = systemFlat();
    const struct {
        const char* name;
        mode_t mode;
    } replaced[] = {
        {"PROG", 0600}, {"PROG2", 0640}, {"PSGDRV", 0755}, {"OPMDRV", 0444}, {"OP", 0606},
    };
    for (const auto& file : replaced) {
        const std::string path = work.write(file.name, filled(5, 0x44));
        ASSERT_EQ(chmod(path.c_str(), file.mode), 0);
    }
    // As root the tool may also keep a file's owner and group.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(work.file("PROG").c_str(), 65534, 65534), 0);
    }
    // A symbolic link is replaced by a file of its own, of the usual mode.
    work.write("target", filled(5, 0x45));
    chmod(work.file("target").c_str(), 0600);
    fs::create_symlink("target", work.file("NORMAL1"));

    const ToolRun run = cut(setDiskBuilder(flat, "SYSTEM").build());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    FileSet expected = expectedFiles(kSystemFiles, flat);
    expected["target"] = filled(5, 0x45);
    expectFiles(work, expected);

    const auto statusOf = [&](const std::string& name) {
        struct stat status {};
        EXPECT_EQ(lstat(work.file(name).c_str(), &status), 0) << name;
        return status;
    };
    for (const auto& file : replaced) {
        EXPECT_EQ(statusOf(file.name).st_mode & 07777, file.mode) << file.name;
    }
    for (const char* name : {"NORMAL1", "NORMAL2", "FENU1"}) {
        const struct stat status = statusOf(name);
        EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
        EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << name;
    }
    EXPECT_EQ(statusOf("target").st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(statusOf("PROG").st_uid, 65534u);
        EXPECT_EQ(statusOf("PROG").st_gid, 65534u);
        EXPECT_EQ(statusOf("PROG2").st_uid, 0u);
    }
}

TEST_F(CommandLine, ARunStoppedWhileItCopiesAPipeLeavesNoCopyBehind) {
    if (!toolRunsDirectly()) {
        GTEST_SKIP() << "the shell hands a pipe to a native program only";
    }
    // The writer sends one disk and then waits: d88cut is still copying
    // when SIGTERM comes. The copy has no name in TMPDIR at any moment.
    const std::string d88 = input.write("input.d88", setDiskBuilder(systemFlat(), "A").build());
    TempDir scratch;
    const std::string script =
        "{ cat \"$0\"; sleep 2; } 2>/dev/null | TMPDIR=\"$2\" \"$1\" /dev/stdin & pid=$!; sleep "
        "0.5; "
        "ls -A \"$2\"; kill -TERM $pid; wait $pid; echo \"status $?\"; ls -A \"$2\"";
    const ToolRun run = runShell("/bin/sh", work.path(), script, d88, toolPath(), scratch.path());
    EXPECT_EQ(run.out, "status 143\n");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{});
    expectFiles(work, {});
}
