// d88info's command line, run as the built executable in a fresh folder:
// options, several files in one run and the exit status they make,
// unopenable files among good ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "disk_set.h"
#include "run_tool.h"
#include "temp_dir.h"

using nlohmann::json;

namespace {

std::string infoPath() {
    if (const char* value = std::getenv("D88INFO_EXE")) {
        return value;
    }
    return D88INFO_EXECUTABLE;
}

bool infoIsWindowsExe() {
    const std::string path = infoPath();
    return path.size() >= 4 && (path.substr(path.size() - 4) == ".exe" ||
                                path.substr(path.size() - 4) == ".EXE");
}

// A disk of the set reduced to its first track: enough to be recognised,
// small enough to keep every report short.
Bytes oneTrackDisk(const char* signature, const std::string& name) {
    D88Builder disk;
    disk.name(name);
    disk.track(0).sector({0, 0, 1, 1}, filled(256, 0x11)).sector({0, 0, 2, 1}, text(signature));
    return disk.build();
}

class InfoCommandLine : public ::testing::Test {
protected:
    ToolRun info(const std::vector<std::string>& arguments) {
        return runTool(infoPath(), work.path(), arguments);
    }
    // The name d88info gives itself in its messages: the path it was run
    // by, or on Windows the one Windows gives it (Wine makes it a DOS path
    // such as Z:\...\d88info.exe), found from the usage text.
    std::string program() {
        if (!infoIsWindowsExe()) {
            return infoPath();
        }
        const std::string err = info({}).err;
        const std::string prefix = "Usage: ";
        const std::size_t end = err.find(" [--json]");
        EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
        EXPECT_NE(end, std::string::npos) << err;
        const std::string name = err.substr(prefix.size(), end - prefix.size());
        const std::string exe = infoPath().substr(infoPath().find_last_of('/') + 1);
        EXPECT_EQ(name.substr(name.find_last_of("\\/") + 1), exe) << err;
        return name;
    }
    std::string usage() { return "Usage: " + program() + " [--json | --svg] [--sectors] FILE...\n"; }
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
    const std::string unknown = program() + ": unknown option ";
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
    for (const char* option : {"-h,", "--help", "--json", "--svg", "--sectors", "--version", "--"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // Help wins wherever it stands, before any file is looked at.
    const std::string missing = input.file("missing.d88");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-h"}, {missing, "-h"}, {"--json", "-h", missing},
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
        expected += (expected.empty() ? "" : "\n") + alone.out;
    }
    const ToolRun all = info(order);
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.out, expected);

    // Options apply to every file wherever they stand.
    const ToolRun asJson = info({user, "--json", a, "--sectors"});
    EXPECT_EQ(asJson.status, 0);
    EXPECT_EQ(asJson.err, "");
    const json files = json::parse(asJson.out);
    ASSERT_TRUE(files.is_array()) << asJson.out;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["file"], user);
    EXPECT_EQ(files[1]["file"], a);
    for (const auto& file : files) {
        EXPECT_TRUE(file["images"][0]["tracks"][0].contains("sector_list")) << file["file"];
    }
    EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

TEST_F(InfoCommandLine, UnopenableFilesAreReportedAndTheOthersStillExamined) {
    const std::string a = write("a.d88", oneTrackDisk(kSystemDiskSignature, "A"));
    const std::string user = write("user.d88", oneTrackDisk(kUserDiskSignature, "USER"));
    const std::string missing = input.file("missing.d88");
    const std::string folder = input.file("folder.d88");
    std::filesystem::create_directory(folder);
    const std::string aText = info({a}).out;
    const std::string userText = info({user}).out;

    const std::string missingLine =
        program() + ": cannot open " + missing + ": No such file or directory\n";
    const std::string folderLine = program() + ": cannot open " + folder + ": Is a directory\n";
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    } cases[] = {
        {{missing}, "", missingLine},
        {{missing, folder}, "", missingLine + folderLine},
        {{a, missing, user}, aText + "\n" + userText, missingLine},
        {{folder, a}, aText, folderLine},
        {{a, user, missing}, aText + "\n" + userText, missingLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const ToolRun run = info(c.arguments);
        // The worst of the files decides: one that cannot be opened.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }

    // In JSON: the files that opened, in order, and the same status.
    const ToolRun asJson = info({"--json", a, missing, user});
    EXPECT_EQ(asJson.status, 1);
    const json files = json::parse(asJson.out);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["file"], a);
    EXPECT_EQ(files[1]["file"], user);
}

TEST_F(InfoCommandLine, AfterTwoDashesEveryArgumentIsAFile) {
    const Bytes disk = oneTrackDisk(kSystemDiskSignature, "A");
    write("-h", disk);
    write("--json", disk);
    write("-", disk);
    const std::string plain = write("plain.d88", disk);
    // "-" on its own is a file name, as are option-like names after "--";
    // options before "--" still hold.
    const ToolRun run = runTool(infoPath(), input.path(), {"--json", "-", "--", "-h", "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const json files = json::parse(run.out);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]["file"], "-");
    EXPECT_EQ(files[1]["file"], "-h");
    EXPECT_EQ(files[2]["file"], "--json");
    for (const auto& file : files) {
        EXPECT_EQ(file["images"].size(), 1u) << file["file"];
    }
}
