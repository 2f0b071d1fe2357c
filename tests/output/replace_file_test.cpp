// The streaming form of the safe replacement, in this process: what stands
// in the folder before, during and after a replacement, and what a failure
// leaves. The one-shot form is d88cut's, tested through the program.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "output/replace_file.h"
#include "tests/support/temp_dir.h"

namespace {

const Bytes kOld = filled(100, 0x11);

bool isTemporaryOf(const std::string& entry, const std::string& name) {
    return entry.rfind(name + ".d88cut-", 0) == 0 && entry.size() == name.size() + 8 + 16 + 4 &&
           entry.compare(entry.size() - 4, 4, ".tmp") == 0;
}

}  // namespace

TEST(ReplacementFile, PiecesGoToATemporaryThatReplacesTheFileOnlyAtCommit) {
    TempDir dir;
    const std::string out = dir.write("OUT", kOld);
    ReplacementFile file;
    char reason[128] = "";
    ASSERT_TRUE(file.begin(out.c_str(), reason, sizeof reason)) << reason;
    EXPECT_TRUE(file.active());
    const Bytes first = filled(70000, 0x22), second = filled(3, 0x33);
    ASSERT_TRUE(file.write(first.data(), first.size(), reason, sizeof reason)) << reason;
    ASSERT_TRUE(file.write(second.data(), 0, reason, sizeof reason)) << reason;
    ASSERT_TRUE(file.write(second.data(), second.size(), reason, sizeof reason)) << reason;
    const std::vector<std::string> during = dir.entries();
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0], "OUT");
    EXPECT_TRUE(isTemporaryOf(during[1], "OUT")) << during[1];
    EXPECT_EQ(readFile(out), kOld);

    ASSERT_TRUE(file.commit(reason, sizeof reason)) << reason;
    EXPECT_FALSE(file.active());
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(readFile(out), expected);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"OUT"});
}

TEST(ReplacementFile, AbandonedOrDroppedReplacementLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string out = dir.write("OUT", kOld);
    const Bytes bytes = filled(500, 0x44);
    char reason[128] = "";
    {
        ReplacementFile file;
        ASSERT_TRUE(file.begin(out.c_str(), reason, sizeof reason)) << reason;
        ASSERT_TRUE(file.write(bytes.data(), bytes.size(), reason, sizeof reason)) << reason;
        file.abandon();
        EXPECT_FALSE(file.active());
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"OUT"});
        // Over is over: nothing left to commit.
        EXPECT_FALSE(file.commit(reason, sizeof reason));
        EXPECT_STREQ(reason, "Bad file descriptor");
    }
    {
        ReplacementFile file;
        ASSERT_TRUE(file.begin(dir.file("NEW").c_str(), reason, sizeof reason)) << reason;
        ASSERT_TRUE(file.write(bytes.data(), bytes.size(), reason, sizeof reason)) << reason;
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"OUT"});
    EXPECT_EQ(readFile(out), kOld);
}

TEST(ReplacementFile, OneReplacementAtATimeAndEachRefusalSaysWhy) {
    TempDir dir;
    const std::string out = dir.write("OUT", kOld);
    char reason[128] = "";
    ReplacementFile first, second;
    ASSERT_TRUE(first.begin(out.c_str(), reason, sizeof reason)) << reason;
    EXPECT_FALSE(second.begin(dir.file("OTHER").c_str(), reason, sizeof reason));
    EXPECT_STREQ(reason, "Device or resource busy");
    ASSERT_TRUE(first.commit(reason, sizeof reason)) << reason;

    // A name that leaves no room for the temporary's ending.
    const std::string longName = dir.path() + "/" + std::string(4080 - dir.path().size(), 'N');
    EXPECT_FALSE(second.begin(longName.c_str(), reason, sizeof reason));
    EXPECT_STREQ(reason, "File name too long");
    EXPECT_FALSE(second.active());

    // A folder in the way: refused at the rename, the temporary removed.
    std::filesystem::create_directory(dir.file("FOLDER"));
    ASSERT_TRUE(second.begin(dir.file("FOLDER").c_str(), reason, sizeof reason)) << reason;
    EXPECT_FALSE(second.commit(reason, sizeof reason));
    EXPECT_STREQ(reason, "Is a directory");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FOLDER", "OUT"}));
    // A reason cut to the room given.
    ASSERT_TRUE(second.begin(dir.file("FOLDER").c_str(), reason, sizeof reason)) << reason;
    char small[5] = "xxxx";
    EXPECT_FALSE(second.commit(small, sizeof small));
    EXPECT_STREQ(small, "Is a");
}

TEST(ReplacementFile, AFailedWriteFailsTheCommitAndKeepsTheOldFile) {
    TempDir dir;
    const std::string out = dir.write("OUT", kOld);
    // A file-size limit below the second piece: that write fails with
    // EFBIG (its signal ignored here, as the programs ignore it).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < 1000000) {
        GTEST_SKIP() << "file size limit already below what the test needs";
    }
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ReplacementFile file;
    char reason[128] = "";
    const Bytes piece = filled(3000, 0x55);
    const bool begun = file.begin(out.c_str(), reason, sizeof reason);
    const bool firstWritten =
        begun && file.write(piece.data(), piece.size(), reason, sizeof reason);
    const bool secondWritten = file.write(piece.data(), piece.size(), reason, sizeof reason);
    const std::string writeReason = reason;
    // Refused again, without another try at the disk.
    const bool thirdWritten = file.write(piece.data(), 1, reason, sizeof reason);
    const bool committed = file.commit(reason, sizeof reason);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(begun);
    EXPECT_TRUE(firstWritten);
    EXPECT_FALSE(secondWritten);
    EXPECT_EQ(writeReason, "File too large");
    EXPECT_FALSE(thirdWritten);
    EXPECT_FALSE(committed);
    EXPECT_STREQ(reason, "File too large");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"OUT"});
    EXPECT_EQ(readFile(out), kOld);
}

TEST(ReplacementFile, AVetoIsAskedWhereAFileOrALinkStandsAndRefusesWithoutATrace) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string out = dir.write("OUT", kOld);
    fs::create_symlink("OUT", dir.file("LINK"));
    struct Asked {
        int times = 0;
        std::int64_t size = -1;
        bool link = false;
        bool refuse = false;
    } asked;
    const ReplacementVeto veto = [](const char*, const ExistingFile& existing, void* context) {
        Asked& a = *static_cast<Asked*>(context);
        ++a.times;
        a.size = existing.size;
        a.link = existing.link;
        return a.refuse;
    };
    char reason[128] = "";
    const Bytes bytes = filled(10, 0x66);
    // No file: nothing to ask.
    ASSERT_TRUE(writeWholeFile(dir.file("NEW").c_str(), bytes.data(), 10, reason, sizeof reason,
                               veto, &asked))
        << reason;
    EXPECT_EQ(asked.times, 0);
    // A symbolic link: asked, as a link; refused, it stays.
    asked.refuse = true;
    EXPECT_FALSE(writeWholeFile(dir.file("LINK").c_str(), bytes.data(), 10, reason, sizeof reason,
                                veto, &asked));
    EXPECT_EQ(asked.times, 1);
    EXPECT_TRUE(asked.link);
    EXPECT_TRUE(fs::is_symlink(dir.file("LINK")));
    asked = Asked{};
    // A regular file: asked, with its size; refused, it stays as it was.
    asked.refuse = true;
    EXPECT_FALSE(
        writeWholeFile(out.c_str(), bytes.data(), 10, reason, sizeof reason, veto, &asked));
    EXPECT_EQ(asked.times, 1);
    EXPECT_EQ(asked.size, 100);
    EXPECT_EQ(readFile(out), kOld);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"LINK", "NEW", "OUT"}));
    asked.refuse = false;
    EXPECT_TRUE(writeWholeFile(out.c_str(), bytes.data(), 10, reason, sizeof reason, veto, &asked));
    EXPECT_EQ(readFile(out), bytes);
    // Allowed, the link is replaced by the file.
    ASSERT_TRUE(writeWholeFile(dir.file("LINK").c_str(), bytes.data(), 10, reason, sizeof reason,
                               veto, &asked))
        << reason;
    EXPECT_FALSE(fs::is_symlink(dir.file("LINK")));
}

// A file begun as new replaces nothing: not what has its name when it
// begins (a file, a link that leads nowhere, a folder), nor what takes the
// name while it is written; either way the refusal is EEXIST and leaves
// nothing of its own behind.
TEST(ReplacementFile, ANewFileReplacesNothingThatHasItsNameBeforeOrAtTheRename) {
    namespace fs = std::filesystem;
    TempDir dir;
    dir.write("FILE", kOld);
    fs::create_symlink("NOWHERE", dir.file("LINK"));
    fs::create_directory(dir.file("FOLDER"));
    const std::vector<std::string> before{"FILE", "FOLDER", "LINK"};
    char reason[128] = "";
    ReplacementFile file;
    for (const char* name : {"FILE", "LINK", "FOLDER"}) {
        EXPECT_FALSE(file.beginNew(dir.file(name).c_str(), reason, sizeof reason)) << name;
        EXPECT_EQ(file.failure(), EEXIST);
        EXPECT_STREQ(reason, "File exists");
        EXPECT_FALSE(file.active());
    }
    EXPECT_EQ(dir.entries(), before);

    const Bytes bytes = filled(300, 0x77);
    ASSERT_TRUE(file.beginNew(dir.file("NEW").c_str(), reason, sizeof reason)) << reason;
    ASSERT_TRUE(file.write(bytes.data(), bytes.size(), reason, sizeof reason)) << reason;
    ASSERT_TRUE(file.commit(reason, sizeof reason)) << reason;
    EXPECT_EQ(file.failure(), 0);
    EXPECT_EQ(readFile(dir.file("NEW")), bytes);

    // Taken while it is written: by a file, or by a link that leads nowhere.
    const std::function<void()> takers[] = {
        [&dir] { dir.write("RACE", kOld); },
        [&dir] { fs::create_symlink("NOWHERE", dir.file("RACE")); },
    };
    for (const auto& take : takers) {
        fs::remove(dir.file("RACE"));
        ASSERT_TRUE(file.beginNew(dir.file("RACE").c_str(), reason, sizeof reason)) << reason;
        ASSERT_TRUE(file.write(bytes.data(), bytes.size(), reason, sizeof reason)) << reason;
        take();
        EXPECT_FALSE(file.commit(reason, sizeof reason));
        EXPECT_EQ(file.failure(), EEXIST);
        EXPECT_STREQ(reason, "File exists");
        EXPECT_EQ(dir.entries(),
                  (std::vector<std::string>{"FILE", "FOLDER", "LINK", "NEW", "RACE"}));
    }
    EXPECT_EQ(fs::read_symlink(dir.file("RACE")), "NOWHERE");

    // The one-shot form says when the name was the trouble.
    bool taken = false;
    EXPECT_FALSE(
        writeNewFile(dir.file("FILE").c_str(), bytes.data(), 300, reason, sizeof reason, &taken));
    EXPECT_TRUE(taken);
    EXPECT_EQ(readFile(dir.file("FILE")), kOld);
    EXPECT_FALSE(writeNewFile(dir.file("MISSING/NEW").c_str(), bytes.data(), 300, reason,
                              sizeof reason, &taken));
    EXPECT_FALSE(taken);
    EXPECT_STREQ(reason, "No such file or directory");
    EXPECT_TRUE(
        writeNewFile(dir.file("ONE").c_str(), bytes.data(), 300, reason, sizeof reason, &taken))
        << reason;
    EXPECT_EQ(readFile(dir.file("ONE")), bytes);
}
