// BlockInput: the bytes the D88 reader reads, through one block buffer.
//
// It opens a file read-only and reads it at offsets without seeking, so
// that every read is one system call and a walk's many small reads and
// forward skips cost none while they stay inside the block already read.
// Input that cannot be read at an offset (a pipe, a FIFO, a terminal) is
// first copied, to its end, into a scratch file that no name leads to. A
// file of known size is read no further than the size it had when opened.
//
// A walk that skips far (most of a block) reads the next header with a small
// read rather than a whole block, as a block there would be left unused.
// The reader can also hand it the whole file, held by its walk memo, to
// read from instead (holdWhole).
//
// It knows nothing of the D88 format but the composition of a raw 2D
// dump's image, which the reader asks for. Nothing here throws or
// allocates; failures are results.
#pragma once

#include <cstdint>

#include "platform/input_file.h"

// Why open failed.
enum class OpenError {
    none,
    notFound,      // no such file (or a folder on its path is missing)
    noPermission,  // the file or a folder on its path may not be read
    directory,     // the path names a folder
    tooLarge,      // input that cannot seek (a pipe) ran past the copy limit
    other,         // anything else; systemError says what
};

struct OpenFailure {
    OpenError reason = OpenError::none;
    // The system's error number (errno's value) where there is one, else 0;
    // for strerror-like text without reading errno after the call.
    int systemError = 0;
    // The copy of input that cannot seek found no folder to take it (the
    // reason is then other, systemError the last folder's error).
    bool noScratchFolder = false;
    // Each scratch folder that could not take the copy, and why. Also
    // filled, with the open succeeding, when a folder failed and a later
    // one took the copy.
    ScratchFailures scratch;
};

class BlockInput {
public:
    static constexpr std::int32_t kBlockBytes = 32 * 1024;
    // What is read after a skip of at least half a block.
    static constexpr std::int32_t kSmallReadBytes = 4 * 1024;
    // 2 GiB, past which no image can start (an image's start is a signed
    // 32-bit offset).
    static constexpr std::int64_t kDefaultCopyLimit = std::int64_t{1} << 31;

    BlockInput() = default;
    ~BlockInput() { close(); }
    BlockInput(const BlockInput&) = delete;
    BlockInput& operator=(const BlockInput&) = delete;

    // Closes what was open, then opens `path` for reading. Input that cannot
    // seek is copied, at most `copyLimit` bytes of it (past that: tooLarge,
    // the rest left unread), and always read to its end otherwise, so that
    // its writer never meets a closed pipe. False, with `why` filled when
    // given and nothing open, when the file cannot be opened, is a folder,
    // or its copy cannot be made.
    [[nodiscard]] bool open(const char* path, std::int64_t copyLimit, OpenFailure* why);
    void close();

    bool isOpen() const { return file_.descriptor >= 0; }
    // The bytes there are to read: the file's size when opened, that of a
    // pipe's copy; 0 with nothing open and for a device of no known size,
    // which is read until it gives no more.
    std::int64_t size() const { return size_; }
    // The input was a pipe (or the like), read from its copy.
    bool isCopy() const { return copy_; }

    // The size is known: a regular file's, a pipe's copy's, a device's
    // that says it. A device that does not is read until it gives no more.
    bool sizeKnown() const { return sizeKnown_; }

    // From now on the input is read as the D88 image that stands for a raw
    // 2D dump of its bytes (raw_2d.h), composed as it is read: of its first
    // 327,680 bytes, or of all of them when it has fewer, the composed
    // image then cut where they end. size() becomes that image's length
    // (a device of no known size is taken for a whole dump). The block is
    // emptied and a held copy released, as they hold the file's own bytes.
    void readAsDump();
    bool isRaw2d() const { return raw2d_; }
    // The dump's bytes that are read: up to 327,680; 0 for a D88 file.
    std::int64_t dumpBytes() const { return dumpBytes_; }
    // The bytes of the file itself as it stood when opened, whatever it is
    // read as (0 for a device of no known size).
    std::int64_t fileBytes() const { return fileBytes_; }
    // Where a byte of what is read lies in the file itself: the same offset,
    // or for a raw 2D dump the dump's offset of a sector's data byte and -1
    // for a composed header byte. -1 outside 0..size()-1.
    std::int64_t fileOffsetOf(std::int64_t offset) const;

    // True when `name` names the very file that is open (another name or a
    // hard link to it included), so that writing a file of that name would
    // replace the input. A symbolic link as the name's last part is not the
    // file it leads to (it is what a replacement under that name replaces).
    // False for a pipe's copy, which no name leads to, and with nothing open.
    bool namesOpenFile(const char* name) const;
    // True when `name`, its links followed, leads to the open file: also a
    // symbolic link to it. False likewise.
    bool leadsToOpenFile(const char* name) const;

    // How many of `count` bytes from `offset` on there are to read: count,
    // or fewer at the end of an input of known size.
    std::int64_t bytesAt(std::int64_t offset, std::int64_t count) const {
        if (!sizeKnown_) {
            return count;
        }
        const std::int64_t rest = size_ - offset;
        return rest < count ? (rest > 0 ? rest : 0) : count;
    }

    // The cursor: where the next read starts. seek also marks where a walk
    // begins, which a refill of the block keeps in it where it can.
    void seek(std::int64_t position) {
        position_ = walkStart_ = position;
        farSkip_ = false;
    }
    void skip(std::int64_t bytes) {
        position_ += bytes;
        farSkip_ = bytes >= kBlockBytes / 2;
    }
    std::int64_t position() const { return position_; }

    // Copies up to `count` bytes from the cursor on and moves past them;
    // fewer at the end of the input (or on a read error).
    std::int32_t read(std::uint8_t* dest, std::int32_t count);

    // The next `count` bytes (at most a block), moving past them: in place
    // in the block when they lie inside it, else copied into `spare`;
    // nullptr when the input ends before them. Headers are looked at here
    // without a copy, as a walk may pass over tens of thousands of them.
    const std::uint8_t* next(std::uint8_t* spare, std::int32_t count) {
        const std::int64_t inBlock = position_ - blockStart_;
        if (inBlock >= 0 && inBlock <= blockLength_ - count) {
            position_ += count;
            return data_ + inBlock;
        }
        return read(spare, count) == count ? spare : nullptr;
    }

    // From now on every read comes from `bytes`, which hold the input's
    // first `count` bytes (all of them, as they stood), until releaseWhole
    // or close; the caller keeps them valid until then.
    void holdWhole(const std::uint8_t* bytes, std::int64_t count);
    void releaseWhole();

    // From now on the reads inside [start, start + count) come from `bytes`,
    // which hold those bytes as the input holds them, until releaseSpan or
    // close; the caller keeps them valid and unchanged until then. For a
    // caller that reads the input itself and lets the walks read the same
    // bytes instead of reading them again; the whole input, while held,
    // comes first. Reads outside the span go through the block as before.
    void holdSpan(const std::uint8_t* bytes, std::int64_t start, std::int64_t count);
    void releaseSpan();

    // The reads of the input since it was opened, and the bytes they took:
    // what the walks' block refills have cost.
    std::int64_t blockReads() const { return blockReads_; }
    std::int64_t bytesRead() const { return bytesRead_; }

private:
    bool finishOpen(int openError, bool pathIsFolder, std::int64_t copyLimit, OpenFailure* why);
    // Reads `count` bytes of the composed image of a raw 2D dump from
    // `offset` into the block at `into`; the bytes read.
    std::int64_t composeRaw2d(std::int64_t offset, std::int32_t into, std::int64_t count);
    // Copies the open stream into a scratch file, which then replaces it.
    bool copyStream(std::int64_t copyLimit, OpenFailure* why);
    // Loads the block so that it holds `position`; false when the input
    // has no byte there.
    bool fill(std::int64_t position);
    // The block holds nothing, and reads come from it again.
    void emptyBlock();
    // Moves the bytes the block holds from `start` on to its front; how many
    // (0 where it holds no byte at `start`).
    std::int32_t keepBlockFrom(std::int64_t start);
    // Reads `count` bytes from `from` on into the block at `into` (composed,
    // for a raw 2D dump), counted as a block read; the bytes read, 0 on an
    // error.
    std::int64_t readIntoBlock(std::int64_t from, std::int32_t into, std::int64_t count);
    // Whether any name can lead to the open file: not with nothing open,
    // nor to a pipe's copy; asked before a name's identity is looked up.
    bool nameable() const { return isOpen() && !copy_ && identity_.known; }
    // True when `other` is the open file's identity.
    bool isIdentity(const FileIdentity& other) const { return sameFile(other, identity_); }

    InputFile file_;
    std::int64_t size_ = 0;
    bool sizeKnown_ = false;
    bool copy_ = false;
    bool raw2d_ = false;
    std::int64_t dumpBytes_ = 0;
    std::int64_t fileBytes_ = 0;
    FileIdentity identity_;

    std::int64_t position_ = 0;
    std::int64_t walkStart_ = 0;  // the last position sought
    bool farSkip_ = false;        // the last move was a skip of half a block or more
    std::int64_t blockStart_ = 0;
    std::int64_t blockLength_ = 0;
    const std::uint8_t* data_ = block_;  // the block, or the whole input when held
    bool holdingWhole_ = false;
    const std::uint8_t* span_ = nullptr;  // the span held, if any
    std::int64_t spanStart_ = 0;
    std::int64_t spanLength_ = 0;
    std::int64_t blockReads_ = 0;
    std::int64_t bytesRead_ = 0;
    std::uint8_t block_[kBlockBytes];
};
