// d88info's command line, run as the built executable in a fresh folder:
// options, several files in one run and the exit status they make,
// unopenable files among good ones.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/long_walks.h"
#include "tests/support/run_tool.h"
#include "tests/support/screen.h"
#include "tests/support/shift_jis.h"
#include "tests/support/temp_dir.h"

using nlohmann::json;

namespace {

// A disk of the set reduced to its first track: enough to be recognised,
// small enough to keep every report short.
Bytes oneTrackDisk(const char* signature, const std::string& name) {
    D88Builder disk;
    disk.name(name);
    disk.track(0).sector({0, 0, 1, 1}, filled(256, 0x11)).sector({0, 0, 2, 1}, text(signature));
    return disk.build();
}

// A disk whose header names it in Shift-JIS.
Bytes namedDisk(const char* signature, const std::string& utf8Name) {
    const std::string name = shiftJis(utf8Name);
    D88Builder disk;
    disk.nameBytes(Bytes(name.begin(), name.end()));
    disk.track(0).sector({0, 0, 1, 1}, filled(256, 0x11)).sector({0, 0, 2, 1}, text(signature));
    return disk.build();
}

// Wine turns its Unix arguments into Windows' UTF-16 by the locale, so it
// is given an installed UTF-8 one; a POSIX d88info reads no locale for its
// redirected output.
const Environment kUtf8Locale = {"LC_ALL=C.UTF-8"};

// A text report without the set summary that ends it, and that summary.
std::string filesPart(const std::string& out) { return out.substr(0, out.rfind("\nset of ")); }
std::string setPart(const std::string& out) {
    const std::size_t at = out.rfind("\nset of ");
    return at == std::string::npos ? "" : out.substr(at);
}

class InfoCommandLine : public ::testing::Test {
protected:
    ToolRun info(const std::vector<std::string>& arguments) {
        return runTool(programPath(Program::d88info), work.path(), arguments);
    }
    std::string program() { return usageName(Program::d88info); }
    std::string usage() {
        return "Usage: " + program() +
               " [--json | --svg | --check] [--format d88|2d] [--sectors] [--sums] [-q] FILE...\n";
    }
    // Writes a D88 file outside the working folder and gives its path.
    std::string write(const std::string& name, const Bytes& file) {
        return input.write(name, file);
    }

    TempDir input;
    TempDir work;
};

}  // namespace

TEST_F(InfoCommandLine, UsageErrorsWriteTheUsageTextAndExamineNothing) {
    const std::string path = write("a.d88", oneTrackDisk(kSystemDiskSignature, "A"));
    const std::string text = usage();
    const std::string unknown = std::string("d88info: unknown option ");
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{}, text},
        {{"--json"}, text},
        {{"--sectors", "--json"}, text},
        {{"--"}, text},
        {{"--json", "--"}, text},
        {{"--bogus", path}, unknown + "--bogus\n" + text},
        // An unknown option after a file is still an error, and nothing is
        // examined before it is found.
        {{path, "-x"}, unknown + "-x\n" + text},
        {{path, "--Json"}, unknown + "--Json\n" + text},
        {{path, "--help=1"}, unknown + "--help=1\n" + text},
        // An option's bytes reach no terminal raw.
        {{"-\x1b[2J"}, unknown + "-\\x1B[2J\n" + text},
        // --format names one of the two formats, in any case.
        {{"--format"}, "d88info: --format needs a format (d88 or 2d)\n" + text},
        {{path, "--format"}, "d88info: --format needs a format (d88 or 2d)\n" + text},
        {{"--format", "raw", path}, "d88info: --format raw: the format must be d88 or 2d\n" + text},
        {{"--format", "", path}, "d88info: --format : the format must be d88 or 2d\n" + text},
        {{"--format", "2d\x1b[2J", path},
         "d88info: --format 2d\\x1B[2J: the format must be d88 or 2d\n" + text},
        // --check is a verdict, not a report: no other output goes with it,
        // and -q only with it.
        {{"--check", "--json", path}, "d88info: --check and --json do not go together\n" + text},
        {{"--svg", "--check", path}, "d88info: --check and --svg do not go together\n" + text},
        {{"--check", "--sectors", path},
         "d88info: --sectors and --check do not go together\n" + text},
        {{"--sums", "--check", path}, "d88info: --sums and --check do not go together\n" + text},
        {{"-q", path}, "d88info: --quiet goes with --check only\n" + text},
        {{"--quiet", "--json", path}, "d88info: --quiet goes with --check only\n" + text},
        {{"--check", "-q"}, text},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        const ToolRun run = info(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

TEST_F(InfoCommandLine, ShortAndLongHelpShowTheSameTextAndOpenNoFile) {
    const ToolRun help = info({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    const std::string text = usage();
    ASSERT_EQ(help.out.substr(0, text.size()), text);
    for (const char* option :
         {"-h,", "--help", "--json", "--svg", "--sectors", "--version", "--"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // Help wins wherever it stands, before any file is looked at.
    const std::string missing = input.file("missing.d88");
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-h"},
                                                      {missing, "-h"},
                                                      {"--json", "-h", missing},
                                                      {missing, "--help", "--sectors"}}) {
        const ToolRun run = info(arguments);
        EXPECT_EQ(run.status, 0) << arguments[0];
        EXPECT_EQ(run.err, "") << arguments[0];
        EXPECT_EQ(run.rawOut, help.rawOut) << arguments[0];
    }
}

TEST_F(InfoCommandLine, SeveralFilesAreExaminedInTheOrderGiven) {
    const std::string a = write("a.d88", oneTrackDisk(kSystemDiskSignature, "A"));
    const std::string user = write("user.d88", oneTrackDisk(kUserDiskSignature, "USER"));
    const std::string empty = write("empty.d88", {});
    // Each file alone, then all of them in one run (one of them twice):
    // the same reports, in the order of the command line.
    std::string expected;
    const std::vector<std::string> order = {user, a, empty, user};
    for (const std::string& path : order) {
        const ToolRun alone = info({path});
        ASSERT_EQ(alone.status, 0) << path;
        ASSERT_EQ(alone.err, "") << path;
        ASSERT_EQ(alone.out.rfind(path + ": ", 0), 0u) << alone.out;
        expected += (expected.empty() ? "" : "\n") + filesPart(alone.out);
    }
    const ToolRun all = info(order);
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    // The files' parts, then one set summary over all of them.
    EXPECT_EQ(filesPart(all.out), expected);
    EXPECT_EQ(
        setPart(all.out),
        "\nset of 4 files, 3 images:\n"
        "  disk A      file 2 image 1; cut short: PROG; not written: PROG2, PSGDRV, OPMDRV, OP, "
        "NORMAL1, NORMAL2, FENU1, FENU2, FENU3\n"
        "  disk B      missing\n"
        "  disk C      missing\n"
        "  user disk   file 1 image 1, file 4 image 1: 2 copies\n"
        "  file 1     " +
            user +
            "\n"
            "  file 2     " +
            a +
            "\n"
            "  file 3     " +
            empty +
            "\n"
            "  file 4     " +
            user + "\n");

    // Options apply to every file wherever they stand.
    const ToolRun asJson = info({user, "--json", a, "--sectors"});
    EXPECT_EQ(asJson.status, 0);
    EXPECT_EQ(asJson.err, "");
    const json document = json::parse(asJson.out);
    const json& files = document["files"];
    ASSERT_TRUE(files.is_array()) << asJson.out;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["path"], user);
    EXPECT_EQ(files[1]["path"], a);
    for (const auto& file : files) {
        EXPECT_TRUE(file["images"][0]["tracks"][0].contains("sector_list")) << file["path"];
    }
    EXPECT_EQ(document["set"]["files"], 2);
    EXPECT_EQ(document["set"]["disks"][0]["places"][0]["file"], 1);
    EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

TEST_F(InfoCommandLine, UnopenableFilesAreReportedAndTheOthersStillExamined) {
    const std::string a = write("a.d88", oneTrackDisk(kSystemDiskSignature, "A"));
    const std::string user = write("user.d88", oneTrackDisk(kUserDiskSignature, "USER"));
    const std::string missing = input.file("missing.d88");
    const std::string folder = input.file("folder.d88");
    std::filesystem::create_directory(folder);
    const std::string aText = filesPart(info({a}).out);
    const std::string userText = filesPart(info({user}).out);
    const std::string aSet = setPart(info({a}).out);
    const std::string bothSet =
        "\nset of 2 files, 2 images:\n"
        "  disk A      file 1 image 1; cut short: PROG; not written: PROG2, PSGDRV, OPMDRV, OP, "
        "NORMAL1, NORMAL2, FENU1, FENU2, FENU3\n"
        "  disk B      missing\n"
        "  disk C      missing\n"
        "  user disk   file 2 image 1\n"
        "  file 1     " +
        a +
        "\n"
        "  file 2     " +
        user + "\n";

    const std::string missingLine =
        "d88info: cannot open " + missing + ": No such file or directory\n";
    const std::string folderLine = "d88info: cannot open " + folder + ": Is a directory\n";
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    } cases[] = {
        {{missing}, "", missingLine},
        {{missing, folder}, "", missingLine + folderLine},
        {{a, missing, user}, aText + "\n" + userText + bothSet, missingLine},
        {{folder, a}, aText + aSet, folderLine},
        {{a, user, missing}, aText + "\n" + userText + bothSet, missingLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const ToolRun run = info(c.arguments);
        // The worst of the files decides: one that cannot be opened.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }

    // A message has no length limit: a path of some 3,000 bytes is named in
    // full. (Windows paths are limited to far fewer characters.)
    if (!isWindowsProgram(Program::d88info)) {
        std::string deep = input.path();
        for (int i = 0; i < 20; ++i) deep += "/" + std::string(150, static_cast<char>('a' + i));
        deep += "/missing.d88";
        const ToolRun run = info({deep, a});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, aText + aSet);
        EXPECT_EQ(run.err, "d88info: cannot open " + deep + ": No such file or directory\n");
    }

    // In JSON: the files that opened, in order, and the same status.
    const ToolRun asJson = info({"--json", a, missing, user});
    EXPECT_EQ(asJson.status, 1);
    const json files = json::parse(asJson.out)["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["path"], a);
    EXPECT_EQ(files[1]["path"], user);
}

TEST_F(InfoCommandLine, AfterTwoDashesEveryArgumentIsAFile) {
    const Bytes disk = oneTrackDisk(kSystemDiskSignature, "A");
    write("-h", disk);
    write("--json", disk);
    write("-", disk);
    const std::string plain = write("plain.d88", disk);
    // "-" on its own is a file name, as are option-like names after "--";
    // options before "--" still hold.
    const ToolRun run =
        runTool(programPath(Program::d88info), input.path(), {"--json", "-", "--", "-h", "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const json files = json::parse(run.out)["files"];
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]["path"], "-");
    EXPECT_EQ(files[1]["path"], "-h");
    EXPECT_EQ(files[2]["path"], "--json");
    for (const auto& file : files) {
        EXPECT_EQ(file["images"].size(), 1u) << file["path"];
    }
}

// Standard output is d88info's one output: when it takes no report (a full
// device, a closed descriptor), the run says so on standard error and
// fails with 2, whichever output was asked for and whether the text fails
// at a write (a long one) or only at the final flush (a short one).
TEST_F(InfoCommandLine, LostStandardOutputIsReportedAndFailsTheRun) {
    const std::string small = write("small.d88", oneTrackDisk(kSystemDiskSignature, "A"));
    const std::string large =
        write("large.d88", setDiskBuilder(flatDisk(41, kSystemDiskSignature), "A").build());
    const std::string missing = input.file("missing.d88");
    const std::string full = "d88info: cannot write standard output: No space left on device\n";
    const std::string closed = "d88info: cannot write standard output: Bad file descriptor\n";
    const std::string gone = "d88info: cannot write standard output: Broken pipe\n";
    const std::string cannotOpen =
        "d88info: cannot open " + missing + ": No such file or directory\n";
    const struct {
        std::vector<std::string> arguments;
        StreamTarget out;
        StreamTarget err;
        int status;
        std::string errText;  // when standard error is captured
    } cases[] = {
        {{small}, StreamTarget::full, StreamTarget::captured, 2, full},
        {{small}, StreamTarget::closed, StreamTarget::captured, 2, closed},
        {{large, "--sectors"}, StreamTarget::full, StreamTarget::captured, 2, full},
        {{large, "--sectors"}, StreamTarget::closed, StreamTarget::captured, 2, closed},
        {{"--json", small}, StreamTarget::full, StreamTarget::captured, 2, full},
        {{"--json", "--sectors", large}, StreamTarget::closed, StreamTarget::captured, 2, closed},
        {{"--svg", large}, StreamTarget::full, StreamTarget::captured, 2, full},
        {{"--svg", small}, StreamTarget::closed, StreamTarget::captured, 2, closed},
        {{small, large}, StreamTarget::full, StreamTarget::captured, 2, full},
        {{"--help"}, StreamTarget::full, StreamTarget::captured, 2, full},
        {{"-h"}, StreamTarget::closed, StreamTarget::captured, 2, closed},
        {{"--version"}, StreamTarget::full, StreamTarget::captured, 2, full},
        // `d88info FILE | head -1`: the reader goes, the report stops at the
        // first write it refuses, and the run says so instead of dying of
        // SIGPIPE.
        {{large, "--sectors"}, StreamTarget::widowedPipe, StreamTarget::captured, 2, gone},
        {{"--json", "--sectors", small, large},
         StreamTarget::widowedPipe,
         StreamTarget::captured,
         2,
         gone},
        {{"--svg", large}, StreamTarget::widowedPipe, StreamTarget::captured, 2, gone},
        // The worst of the faults decides; both are told, in the order met.
        // (The report stops at the first write refused, so a file named
        // after one whose report could not be written may not be examined.)
        {{missing, small}, StreamTarget::full, StreamTarget::captured, 2, cannotOpen + full},
        // Nothing was to be written, so nothing was lost.
        {{missing}, StreamTarget::full, StreamTarget::captured, 1, cannotOpen},
        {{}, StreamTarget::closed, StreamTarget::captured, 1, usage()},
        // Nothing left to tell it to but the exit status.
        {{large}, StreamTarget::full, StreamTarget::full, 2, ""},
        {{"--json", small}, StreamTarget::closed, StreamTarget::closed, 2, ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += " [" + a + "]";
        SCOPED_TRACE(shown + (c.out == StreamTarget::full ? " >/dev/full" : " >&-") +
                     (c.err == StreamTarget::captured ? ""
                      : c.err == StreamTarget::full   ? " 2>/dev/full"
                                                      : " 2>&-"));
        if (isWindowsProgram(Program::d88info) && c.out == StreamTarget::widowedPipe) {
            continue;  // no SIGPIPE there, and Wine names the failure its own way
        }
        if (isWindowsProgram(Program::d88info) && c.out == StreamTarget::closed &&
            c.err == StreamTarget::closed) {
            // Wine hands a program whose descriptors 1 and 2 are both
            // closed standard handles that take every write: the failure
            // never reaches it.
            continue;
        }
        const ToolRun run = runProgramWithStreams(programPath(Program::d88info), work.path(),
                                                  c.arguments, c.out, c.err);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.errText);
    }
    EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

// Memory that the system refuses ends the run with a message and status 2,
// not with an abort or a crash: under an address-space limit lowered step
// by step from one that leaves enough, every run gives the whole report
// until the first that cannot, and that one says so. (Lower still, the
// system cannot even start the program.) Its report is bounded, so it is
// the limit that comes down to it: for the JSON of a disk and for the map
// of 64 images whose tracks all lead into chains of records alike.
TEST_F(InfoCommandLine, MemoryThatRunsOutIsReportedWithStatusTwo) {
    if (isWindowsProgram(Program::d88info) || std::getenv("D88CUT_LAUNCHER") != nullptr) {
        // An emulator needs far more address space than the program it runs.
        GTEST_SKIP() << "the limit is set by the shell for a native program only";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any such limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any such limit";
#endif
#endif
    const std::string chains = write("chains.d88", sharedChainFile(64, 300));
    const std::string disk =
        write("disk.d88", setDiskBuilder(flatDisk(7, kSystemDiskSignature), "A").build());
    const std::vector<std::vector<std::string>> runs = {{"--json", "--sums", disk},
                                                        {"--svg", chains}};
    for (const std::vector<std::string>& arguments : runs) {
        const ToolRun whole = info(arguments);
        ASSERT_EQ(whole.status, 0);
        bool refused = false;
        for (long kib = 32768; kib >= 2048 && !refused; kib -= 256) {
            const std::string script =
                "ulimit -v " + std::to_string(kib) + " || exit 9; exec \"$0\" \"$@\"";
            std::vector<std::string> shell = {"-c", script, programPath(Program::d88info)};
            shell.insert(shell.end(), arguments.begin(), arguments.end());
            const ToolRun run = runTool("/bin/sh", work.path(), shell);
            if (run.status == 0) {
                EXPECT_EQ(run.out, whole.out) << arguments[0] << " under " << kib << " KiB";
                continue;
            }
            refused = true;
            EXPECT_EQ(run.signal, 0) << arguments[0] << " under " << kib << " KiB";
            EXPECT_EQ(run.status, 2) << arguments[0] << " under " << kib << " KiB: " << run.err;
            EXPECT_EQ(run.err, "d88info: out of memory\n") << arguments[0] << " under " << kib;
        }
        EXPECT_TRUE(refused) << arguments[0] << " was never refused memory";
    }
}

// Whatever d88info writes of a file, it needs no more memory than 16 times
// the file's size and 16 MiB: here a file of 218 KB whose 10,496 tracks
// each start a walk of their own past 4,096 records, every listing and the
// map run whole under an address-space limit of that bound (the map once
// needed 67 MiB, the listings 44 MiB). And the listing itself is bounded
// by the file: with --json --sectors at most 64 records a track and a
// record for every 128 bytes of the file (or 10,496), about 720 bytes of
// JSON each at the most (every flag set), besides about 512 bytes a track
// and 64 KiB an image; it once wrote 1.2 GB for this file.
TEST_F(InfoCommandLine, EveryListingAndTheMapStayWithinTheirBoundsOnLongWalks) {
    if (isWindowsProgram(Program::d88info) || std::getenv("D88CUT_LAUNCHER") != nullptr) {
        // An emulator needs far more address space than the program it runs.
        GTEST_SKIP() << "the limit is set by the shell for a native program only";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any such limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any such limit";
#endif
#endif
    const Bytes file = emptyRecordsFile(64, kSmallestEmptyRecords);
    ASSERT_EQ(file.size(), 218112u);
    const std::string walks = write("walks.d88", file);
    const std::size_t boundKiB = (16 * file.size() + (std::size_t{16} << 20)) / 1024;
    const std::string script =
        "ulimit -v " + std::to_string(boundKiB) + " || exit 9; exec \"$0\" \"$@\"";
    const std::vector<std::vector<std::string>> asked = {
        {}, {"--sectors"}, {"--sums"}, {"--json"}, {"--json", "--sectors"}, {"--svg"}};
    for (std::vector<std::string> arguments : asked) {
        const std::string what = arguments.empty() ? "the text" : arguments.back();
        arguments.push_back(walks);
        const ToolRun whole = info(arguments);
        ASSERT_EQ(whole.status, 0) << what;
        std::vector<std::string> shell = {"-c", script, programPath(Program::d88info)};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        const ToolRun bounded = runTool("/bin/sh", work.path(), shell);
        EXPECT_EQ(bounded.status, 0) << what << " under " << boundKiB << " KiB: " << bounded.err;
        EXPECT_EQ(bounded.err, "") << what;
        EXPECT_TRUE(bounded.out == whole.out) << what << ": not the same report under the limit";
        if (arguments[0] == "--json" && arguments[1] == "--sectors") {
            const std::size_t listed = std::max<std::size_t>(10496, file.size() / 128);
            EXPECT_LE(whole.out.size(), 720 * listed + 512 * 10496 + 64 * (64 << 10));
            const json document = json::parse(whole.out);
            std::size_t records = 0;
            for (const json& image : document["files"][0]["images"]) {
                for (const json& track : image["tracks"]) {
                    EXPECT_LE(track["kept"], 64);
                    records += track.contains("sector_list") ? track["sector_list"].size() : 0;
                }
            }
            EXPECT_EQ(records, listed);
        }
    }
}

// The names a Japanese owner gives: a D88 file named in Japanese opens (on
// Windows only the UTF-16 path can open it: Wine's ANSI code page has no
// Japanese), and the report names it and its disks in UTF-8 when
// redirected, so that the JSON stays valid JSON.
TEST_F(InfoCommandLine, JapaneseFileAndDiskNamesComeOutAsUtf8) {
    const std::string path =
        write("ディスク セット.d88", concat({namedDisk(kUserDiskSignature, "ユーザー１"),
                                             namedDisk(kSystemDiskSignature, "システム")}));
    const ToolRun asJson =
        runTool(programPath(Program::d88info), work.path(), {"--json", path}, false, kUtf8Locale);
    EXPECT_EQ(asJson.status, 0);
    EXPECT_EQ(asJson.err, "");
    const json report = json::parse(asJson.out)["files"][0];
    EXPECT_EQ(report["path"], path);
    ASSERT_EQ(report["images"].size(), 2u);
    EXPECT_EQ(report["images"][0]["name"]["text"], "ユーザー１");
    EXPECT_EQ(report["images"][1]["name"]["text"], "システム");

    const ToolRun plain =
        runTool(programPath(Program::d88info), work.path(), {path}, false, kUtf8Locale);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out.rfind(path + ": 2 images, ", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("\nimage 1 at offset 0: \"ユーザー１\"\n"), std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("\"システム\"\n"), std::string::npos) << plain.out;

    // And a name that is not there is named in the message as given.
    const std::string missing = input.file("ないディスク.d88");
    const ToolRun failed =
        runTool(programPath(Program::d88info), work.path(), {missing, path}, false, kUtf8Locale);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "d88info: cannot open " + missing + ": No such file or directory\n");
    EXPECT_EQ(failed.out, plain.out);
}

// On a terminal the report reads as Japanese: on POSIX its UTF-8 passes
// through; a Windows d88info hands the console UTF-16, which Wine draws in
// the Unix locale's UTF-8 although the console's code page has no Japanese.
// UTF-8 bytes written to that console as they are would come out garbled.
TEST_F(InfoCommandLine, JapaneseNamesReadRightOnATerminal) {
    // Wine's console is 80 columns wide and breaks longer lines: every line
    // of this report is shorter.
    write("セット.d88", namedDisk("XYZ:VORNX1 :1.0", "ユーザー１"));
    const ToolRun redirected =
        runTool(programPath(Program::d88info), input.path(), {"セット.d88"}, false, kUtf8Locale);
    ASSERT_EQ(redirected.status, 0);
    ASSERT_NE(redirected.out.find("ユーザー１"), std::string::npos) << redirected.out;

    // The launcher (wine for a d88info.exe) goes first, as runTool puts it.
    std::vector<std::string> words;
    if (const char* launcher = std::getenv("D88CUT_LAUNCHER")) {
        std::istringstream in(launcher);
        for (std::string word; in >> word;) words.push_back(word);
    }
    words.push_back(programPath(Program::d88info));
    words.push_back("セット.d88");
    const std::string first = words.front();
    words.erase(words.begin());
    const Environment utf8 = {"LC_ALL", "LC_CTYPE", "LANG", "LC_ALL=C.UTF-8"};
    const TerminalRun shown =
        runProgramOnTerminal(first, input.path(), words, utf8, OnTerminal::both);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(readableScreen(shown.screen), redirected.out)
        << "as received: " << ::testing::PrintToString(shown.screen);

    if (!isWindowsProgram(Program::d88info)) {
        return;
    }
    // Whatever the console's code page: the OEM one of a Western Windows,
    // Japanese Windows' 932, and UTF-8's 65001, each set by chcp in the
    // console that then runs d88info (a copy beside the file, so that cmd
    // is given no Unix path).
    std::filesystem::copy_file(programPath(Program::d88info), input.file("d88info.exe"));
    words.pop_back();  // the file
    words.pop_back();  // d88info
    for (const char* codePage : {"437", "932", "65001"}) {
        std::vector<std::string> command = words;
        command.insert(
            command.end(),
            {"cmd", "/c", std::string("chcp ") + codePage + " >nul & d88info.exe セット.d88"});
        const TerminalRun inCodePage =
            runProgramOnTerminal(first, input.path(), command, utf8, OnTerminal::both);
        EXPECT_EQ(inCodePage.status, 0) << codePage;
        EXPECT_EQ(readableScreen(inCodePage.screen), redirected.out)
            << "code page " << codePage
            << ", as received: " << ::testing::PrintToString(inCodePage.screen);
    }
}

namespace {

bool infoRunsDirectly() {
    const char* launcher = std::getenv("D88CUT_LAUNCHER");
    return !isWindowsProgram(Program::d88info) && (launcher == nullptr || launcher[0] == '\0');
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// Input that cannot seek is read as the same bytes in a file would be: the
// reader copies it first, the size shown is that of the copy, and the path
// is shown as given.
TEST_F(InfoCommandLine, InputThatCannotSeekIsReportedAsTheSameBytesInAFile) {
    if (!infoRunsDirectly()) {
        GTEST_SKIP() << "the shell hands a pipe to a native program only";
    }
    // Two disks and a few more bytes, far more than a pipe holds.
    Bytes file = concat({setDiskBuilder(flatDisk(42, kSystemDiskSignature), "A").build(),
                         setDiskBuilder(flatDisk(43, kDiskBSignature), "B").build()});
    file.resize(file.size() + 40, 0xE5);
    const std::string d88 = write("input.d88", file);
    const ToolRun plain = info({d88});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.err, "");
    ASSERT_NE(plain.out.find(std::to_string(file.size()) + " bytes"), std::string::npos)
        << plain.out;
    const ToolRun plainJson = info({"--json", d88});
    ASSERT_EQ(plainJson.status, 0);

    // The scripts get $0 the D88 file, $1 d88info, $2 a scratch folder and
    // $3 the option, if any.
    const struct {
        const char* what;
        const char* shell;
        const char* script;
    } ways[] = {
        {"a pipe as /dev/stdin", "/bin/sh", "cat \"$0\" | \"$1\" ${3:+\"$3\"} /dev/stdin"},
        {"a FIFO with a writer", "/bin/sh",
         "mkfifo \"$2/fifo\" || exit 9; cat \"$0\" >\"$2/fifo\" & "
         "\"$1\" ${3:+\"$3\"} \"$2/fifo\"; status=$?; wait; exit $status"},
        {"process substitution", "/bin/bash", "\"$1\" ${3:+\"$3\"} <(cat \"$0\")"},
    };
    for (const auto& way : ways) {
        if (!fileExists(way.shell)) {
            continue;
        }
        for (const bool asJson : {false, true}) {
            SCOPED_TRACE(std::string(way.what) + (asJson ? " --json" : ""));
            TempDir scratch;
            const ToolRun run = runTool(way.shell, work.path(),
                                        {"-c", way.script, d88, programPath(Program::d88info),
                                         scratch.path(), asJson ? "--json" : ""});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            if (asJson) {
                // The same document but for the path, shown as given.
                const json got = json::parse(run.out);
                json want = json::parse(plainJson.out);
                want["files"][0]["path"] = got["files"][0]["path"];
                EXPECT_EQ(got, want);
                const std::string shown = got["files"][0]["path"];
                EXPECT_TRUE(shown == "/dev/stdin" || shown == scratch.file("fifo") ||
                            shown.rfind("/dev/fd/", 0) == 0)
                    << shown;
            } else {
                const std::string shown = run.out.substr(0, run.out.find(": "));
                EXPECT_TRUE(shown == "/dev/stdin" || shown == scratch.file("fifo") ||
                            shown.rfind("/dev/fd/", 0) == 0)
                    << shown;
                EXPECT_EQ(run.out, replaceAll(plain.out, d88, shown));
            }
        }
    }
}

// Past the copy limit the input is refused like a file that cannot be
// opened, and the other files are still examined. This d88info copies at
// most 1 MiB.
TEST_F(InfoCommandLine, InputThatCannotSeekPastTheCopyLimitIsUnopenable) {
    if (!infoRunsDirectly()) {
        GTEST_SKIP() << "the shell hands a pipe to a native program only";
    }
    constexpr std::size_t kLimit = 1u << 20;
    Bytes atLimit = oneTrackDisk(kSystemDiskSignature, "A");
    atLimit.resize(kLimit, 0);
    Bytes pastLimit = atLimit;
    pastLimit.push_back(0);
    const std::string other = write("other.d88", oneTrackDisk(kUserDiskSignature, "U"));
    const std::string script = "cat \"$0\" | \"$1\" /dev/stdin \"$2\"";
    const std::string tool = D88INFO_SMALL_COPY_EXECUTABLE;
    const std::string otherText = runTool(tool, work.path(), {other}).out;

    const std::string at = write("at.d88", atLimit);
    const ToolRun fromFile = runTool(tool, work.path(), {at, other});
    ASSERT_EQ(fromFile.status, 0);
    ASSERT_NE(fromFile.out.find(", " + std::to_string(kLimit) + " bytes\n"), std::string::npos)
        << fromFile.out;
    const ToolRun fits = runTool("/bin/sh", work.path(), {"-c", script, at, tool, other});
    EXPECT_EQ(fits.status, 0);
    EXPECT_EQ(fits.err, "");
    EXPECT_EQ(fits.out, replaceAll(fromFile.out, at, "/dev/stdin"));

    const ToolRun past =
        runTool("/bin/sh", work.path(), {"-c", script, write("past.d88", pastLimit), tool, other});
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "d88info: cannot open /dev/stdin: File too large\n");
    EXPECT_EQ(past.out, otherText);
}

// A pipe for which no folder takes the copy (TMPDIR missing, /tmp
// read-only) is refused naming each folder and why; the other files are
// still examined.
TEST_F(InfoCommandLine, InputThatCannotSeekWithNoFolderForItsCopySaysWhichFolders) {
    if (!infoRunsDirectly()) {
        GTEST_SKIP() << "the shell hands a pipe to a native program only";
    }
    if (geteuid() != 0 || !fileExists("/usr/bin/unshare") ||
        std::system("unshare -m true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "a read-only /tmp needs root and unshare(1)";
    }
    const std::string piped = write("piped.d88", oneTrackDisk(kSystemDiskSignature, "A"));
    const std::string other = write("other.d88", oneTrackDisk(kUserDiskSignature, "U"));
    const std::string otherText = runTool(programPath(Program::d88info), work.path(), {other}).out;
    // /tmp is made read-only where it stands, so that a build under /tmp
    // still finds its programs.
    const std::string script =
        "exec unshare -m sh -c 'exec 3<\"$0\" 4<\"$2\" && mount --bind /tmp /tmp && "
        "mount -o remount,bind,ro /tmp || exit 9; "
        "cat <&3 | TMPDIR=/nonexistent \"$1\" /dev/stdin /dev/fd/4' "
        "\"$0\" \"$1\" \"$2\"";
    const ToolRun run = runTool("/bin/sh", work.path(),
                                {"-c", script, piped, programPath(Program::d88info), other});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "d88info"
              ": cannot open /dev/stdin: no folder takes its copy (/nonexistent: No "
              "such file or directory; /tmp: Read-only file system)\n");
    EXPECT_EQ(run.out, replaceAll(otherText, other, "/dev/fd/4"));
}

// Messages begin with the program's own name, as every program of the
// family says them; the usage line names it as it was invoked, shown like
// a path (its control bytes as \xHH), or by its own name where it got none.
TEST_F(InfoCommandLine, ProgramNameInTheUsageIsShownLikeAPath) {
    if (!infoRunsDirectly()) {
        GTEST_SKIP() << "a launcher always passes its own name for the program";
    }
    const std::string rest =
        " [--json | --svg | --check] [--format d88|2d] [--sectors] [--sums] [-q] FILE...\n";
    const ToolRun bare =
        runTool(programPath(Program::d88info), work.path(), {}, /*noArguments=*/true);
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, "Usage: d88info" + rest);

    if (!fileExists("/bin/bash")) {
        GTEST_SKIP() << "no bash for exec -a";
    }
    const ToolRun odd = runTool(
        "/bin/bash", work.path(),
        {"-c", "exec -a $'d88\\x1b[31minfo\\xff' \"$0\" --bogus", programPath(Program::d88info)});
    EXPECT_EQ(odd.status, 1);
    EXPECT_EQ(odd.out, "");
    EXPECT_EQ(odd.err, "d88info: unknown option --bogus\nUsage: d88\\x1B[31minfo\\xFF" + rest);
}
