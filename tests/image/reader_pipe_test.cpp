// Input that cannot seek: the reader copies it, to its end, into a
// temporary file that no name leads to and reads the copy, so that a pipe
// gives what the same bytes in a file give.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "fixtures/disk_set.h"
#include "image/d88_image.h"
#include "tests/support/temp_dir.h"

namespace {

// Sets TMPDIR for the test's span, and ignores SIGPIPE so that a reader
// that closes its end early fails the test instead of killing it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& path) {
        const char* old = std::getenv("TMPDIR");
        hadOld_ = old != nullptr;
        if (hadOld_) {
            old_ = old;
        }
        setenv("TMPDIR", path.c_str(), 1);
        oldPipe_ = std::signal(SIGPIPE, SIG_IGN);
    }
    ~ScratchFolder() {
        if (hadOld_) {
            setenv("TMPDIR", old_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::signal(SIGPIPE, oldPipe_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    bool hadOld_ = false;
    std::string old_;
    void (*oldPipe_)(int) = SIG_DFL;
};

// Writes the bytes into a FIFO from a thread of its own, as a writer
// process would; written() is the count that went through.
class FifoWriter {
public:
    FifoWriter(const std::string& path, const Bytes& bytes) : path_(path) {
        if (mkfifo(path.c_str(), 0600) != 0) {
            return;
        }
        thread_ = std::thread([this, bytes] {
            const int fd = ::open(path_.c_str(), O_WRONLY);
            if (fd < 0) {
                return;
            }
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
                if (put <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(put);
            }
            close(fd);
            written_ = done;
        });
    }
    ~FifoWriter() { finish(); }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    std::size_t finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return written_;
    }

private:
    std::string path_;
    std::thread thread_;
    std::size_t written_ = 0;
};

Bytes twoDisks() {
    return concat({setDiskBuilder(flatDisk(21, kSystemDiskSignature), "A").build(),
                   setDiskBuilder(flatDisk(22, kDiskBSignature), "B").build()});
}

}  // namespace

TEST(ReaderPipes, AFifoIsReadAsItsBytesWouldBeFromAFile) {
    TempDir dir;
    TempDir scratch;
    ScratchFolder tmp(scratch.path());
    const Bytes file = twoDisks();
    D88Image fromFile;
    ASSERT_TRUE(fromFile.open(dir.write("disks.d88", file).c_str()));

    FifoWriter writer(dir.file("fifo"), file);
    D88Image fromFifo;
    OpenFailure why;
    ASSERT_TRUE(fromFifo.open(dir.file("fifo").c_str(), &why));
    EXPECT_EQ(why.reason, OpenError::none);
    EXPECT_EQ(writer.finish(), file.size());  // read to the end, no early close
    EXPECT_EQ(fromFifo.fileSize(), static_cast<std::int64_t>(file.size()));
    ASSERT_EQ(fromFifo.imageCount(), 2);
    // The copy has no name in the temporary folder, even while it is read.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{});

    Bytes a(kSetDiskBytes);
    Bytes b(kSetDiskBytes);
    const std::int32_t whole = static_cast<std::int32_t>(kSetDiskBytes);
    for (int index : {1, 0}) {
        ASSERT_TRUE(fromFile.selectImage(index));
        ASSERT_TRUE(fromFifo.selectImage(index));
        EXPECT_STREQ(fromFifo.diskName(), fromFile.diskName());
        ASSERT_EQ(fromFile.readRun({0, 0, 0, 1, 1}, a.data(), whole), whole);
        ASSERT_EQ(fromFifo.readRun({0, 0, 0, 1, 1}, b.data(), whole), whole);
        EXPECT_TRUE(a == b) << index;
    }
    ASSERT_TRUE(fromFifo.open(nullptr));
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{});
}

TEST(ReaderPipes, AnEmptyPipeIsAnEmptyFile) {
    TempDir dir;
    TempDir scratch;
    ScratchFolder tmp(scratch.path());
    FifoWriter writer(dir.file("fifo"), {});
    D88Image image;
    ASSERT_TRUE(image.open(dir.file("fifo").c_str()));
    EXPECT_EQ(image.imageCount(), 0);
    EXPECT_EQ(image.fileSize(), 0);
}

// A TMPDIR that cannot take the copy (here: missing) is passed over for
// /tmp, and the open says which folder failed and why.
TEST(ReaderPipes, ACopyThatTmpdirCannotTakeGoesToTmp) {
    TempDir dir;
    const std::string missing = dir.file("no such folder");
    ScratchFolder tmp(missing);
    const Bytes file = twoDisks();
    FifoWriter writer(dir.file("fifo"), file);
    D88Image image;
    OpenFailure why;
    ASSERT_TRUE(image.open(dir.file("fifo").c_str(), &why));
    EXPECT_EQ(why.reason, OpenError::none);
    ASSERT_EQ(why.scratch.count, 1);
    EXPECT_EQ(why.scratch.folders[0].error, ENOENT);
    EXPECT_EQ(std::string(why.scratch.folders[0].folder), missing);
    EXPECT_EQ(image.imageCount(), 2);
    EXPECT_EQ(image.fileSize(), static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(writer.finish(), file.size());
}

// Whether a name names the very file the reader has open: another name for
// it (a hard link, a path through a linked folder) does; a symbolic link as
// the name's last part does not (writing under its name replaces the link,
// not the input), nor a copy of the same bytes, nor a pipe's copy.
TEST(ReaderIdentity, ANameIsTheInputOnlyWhenItLeadsToTheOpenFile) {
    TempDir dir;
    const Bytes disk = twoDisks();
    const std::string input = dir.write("set.d88", disk);
    dir.write("copy.d88", disk);
    ASSERT_EQ(link(input.c_str(), dir.file("hard.d88").c_str()), 0);
    ASSERT_EQ(symlink(input.c_str(), dir.file("soft.d88").c_str()), 0);
    ASSERT_EQ(symlink(dir.path().c_str(), dir.file("folder").c_str()), 0);
    D88Image image;
    EXPECT_FALSE(image.namesOpenFile(input.c_str()));  // nothing open
    ASSERT_TRUE(image.open(input.c_str()));
    struct Case {
        std::string name;
        bool isInput;
    };
    const Case cases[] = {
        {input, true},
        {dir.file("hard.d88"), true},
        {dir.file("folder/set.d88"), true},
        {dir.file("./set.d88"), true},
        {dir.file("soft.d88"), false},
        {dir.file("copy.d88"), false},
        {dir.file("missing.d88"), false},
        {dir.path(), false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image.namesOpenFile(c.name.c_str()), c.isInput) << c.name;
    }
    EXPECT_FALSE(image.namesOpenFile(nullptr));
    // Opened through the link, the input is still the file it leads to.
    ASSERT_TRUE(image.open(dir.file("soft.d88").c_str()));
    EXPECT_TRUE(image.namesOpenFile(input.c_str()));
    EXPECT_FALSE(image.namesOpenFile(dir.file("soft.d88").c_str()));
    // Followed, the link leads to it; the copy does not.
    EXPECT_TRUE(image.leadsToOpenFile(dir.file("soft.d88").c_str()));
    EXPECT_TRUE(image.leadsToOpenFile(input.c_str()));
    EXPECT_FALSE(image.leadsToOpenFile(dir.file("copy.d88").c_str()));
    ASSERT_TRUE(image.open(nullptr));
    EXPECT_FALSE(image.namesOpenFile(input.c_str()));

    // A pipe's copy is no name's file, not even that of the pipe.
    TempDir scratch;
    ScratchFolder tmp(scratch.path());
    FifoWriter writer(dir.file("fifo"), disk);
    ASSERT_TRUE(image.open(dir.file("fifo").c_str()));
    EXPECT_EQ(writer.finish(), disk.size());
    EXPECT_FALSE(image.namesOpenFile(dir.file("fifo").c_str()));
    EXPECT_FALSE(image.namesOpenFile(input.c_str()));
}
