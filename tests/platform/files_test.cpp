// The programs' own look at the file system: a file read whole up to a
// limit whatever it is (a file, a folder, a FIFO, a device that never
// ends), a folder looked at, bytes written all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

// Each capacity is tried on the same 1000-byte file, and no failure may come with a short read:
// stopping at the limit is told by `more` alone, and `size` stays 1000 however little was read.
TEST(Files, AFileIsReadWholeUpToItsLimitAndSaysWhatLiesBeyond) {
    TempDir dir;
    const Bytes bytes = filled(1000, 0x5A);
    const std::string path = dir.write("file", bytes);
    // A capacity of exactly 1000 takes the whole file and leaves `more` false; 999 stops one byte
    // short and sets it; 0 reads nothing and still has to notice that bytes are there.
    const struct {
        std::size_t capacity;
        std::size_t bytes;
        bool more;
    } cases[] = {{2000, 1000, false}, {1000, 1000, false}, {999, 999, true}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        // One zero byte more than the capacity given to the call, so dest[c.bytes] exists even
        // when the limit is reached, and a read one byte too far would leave 0x5A there.
        Bytes dest(c.capacity + 1, 0);
        const WholeFile whole = readWholeFile(path.c_str(), dest.data(), c.capacity);
        EXPECT_EQ(whole.openError, 0);
        EXPECT_EQ(whole.readError, 0);
        EXPECT_EQ(whole.bytes, c.bytes);
        EXPECT_EQ(whole.more, c.more);
        EXPECT_EQ(whole.size, 1000);
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + static_cast<long>(c.bytes)),
                  Bytes(bytes.begin(), bytes.begin() + static_cast<long>(c.bytes)));
        EXPECT_EQ(dest[c.bytes], 0) << "nothing past what was read";
    }
}

TEST(Files, WhatIsNoFileToReadFailsAtItsOpening) {
    TempDir dir;
    std::uint8_t byte = 0;
    EXPECT_EQ(readWholeFile(dir.file("missing").c_str(), &byte, 1).openError, ENOENT);
    // POSIX lets a folder be opened for reading and fails only the read, so EISDIR in openError
    // with readError 0 pins down where the failure is reported.
    const WholeFile folder = readWholeFile(dir.path().c_str(), &byte, 1);
    EXPECT_EQ(folder.openError, EISDIR);
    EXPECT_EQ(folder.readError, 0);
    EXPECT_EQ(folder.bytes, 0u);
}

TEST(Files, APipeAndADeviceAreReadAsFarAsTheLimitAndHaveNoSize) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO waits for its other end, so the writer needs a thread. The stream is a
    // temporary: it closes at the end of the statement, and that gives the reader its end of file.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "twelve bytes"; });
    Bytes dest(100);
    const WholeFile piped = readWholeFile(fifo.c_str(), dest.data(), dest.size());
    writer.join();
    // The two error numbers are or-ed, so 0 means that both are 0.
    EXPECT_EQ(piped.openError | piped.readError, 0);
    EXPECT_EQ(piped.bytes, 12u);
    EXPECT_FALSE(piped.more);
    EXPECT_EQ(piped.size, -1);

    const WholeFile endless = readWholeFile("/dev/zero", dest.data(), dest.size());
    EXPECT_EQ(endless.bytes, 100u);
    EXPECT_TRUE(endless.more);
    EXPECT_EQ(endless.size, -1);
}

TEST(Files, AFolderIsToldFromAFileAndFromNothing) {
    TempDir dir;
    const std::string file = dir.write("file", filled(1, 0));
    EXPECT_EQ(folderError(dir.path().c_str()), 0);
    EXPECT_EQ(folderError(dir.file("missing").c_str()), ENOENT);
    EXPECT_EQ(folderError(file.c_str()), ENOTDIR);
    EXPECT_EQ(folderError((file + "/below").c_str()), ENOTDIR);
    ASSERT_EQ(symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(folderError(dir.file("link").c_str()), 0);
}

TEST(Files, WriteAllWritesEveryByteOrSaysWhyNot) {
    TempDir dir;
    const std::string path = dir.file("out");
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(descriptor, 0);
    const Bytes bytes = filled(300000, 0x42);
    EXPECT_EQ(writeAll(descriptor, bytes.data(), bytes.size()), 0);
    ::close(descriptor);
    EXPECT_EQ(readFile(path), bytes);
    // Linux's /dev/full fails writes with ENOSPC; where it cannot be opened, this half is passed
    // over.
    const int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0) {
        EXPECT_EQ(writeAll(full, bytes.data(), bytes.size()), ENOSPC);
        ::close(full);
    }
}
