#include "image/block_input.h"

#include <cerrno>
#include <cstring>

#include "image/raw_2d.h"

namespace {

OpenError openErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:  // a part of the path that should be a folder is a file
            return OpenError::notFound;
        case EACCES:
        case EPERM:
            return OpenError::noPermission;
        case EISDIR:
            return OpenError::directory;
        default:
            return OpenError::other;
    }
}

void setFailure(OpenFailure* why, OpenError reason, int error) {
    if (why != nullptr) {
        why->reason = reason;
        why->systemError = error;
    }
}

// A stream's copy as it is made: the scratch file, the folder it is in, the
// stream's bytes read so far, and, once it has failed, why.
struct StreamCopy {
    InputFile file;
    int folder = 0;
    ScratchFailures failures;
    OpenError failure = OpenError::none;
    int error = 0;
    bool noFolder = false;  // no folder was left to take it
    std::int64_t copied = 0;
};

// Copies the first `bytes` bytes of `from` to where `to` stands; 0 or the
// error.
int copyScratch(const InputFile& from, const InputFile& to, std::int64_t bytes) {
    std::uint8_t moving[4096];
    std::int64_t moved = 0;
    int error = 0;
    while (error == 0 && moved < bytes) {
        const std::int64_t rest = bytes - moved;
        const std::size_t chunk = rest < static_cast<std::int64_t>(sizeof moving)
                                      ? static_cast<std::size_t>(rest)
                                      : sizeof moving;
        const std::int64_t back = readInputAt(from, moved, moving, chunk, error);
        if (back <= 0) {
            return back < 0 ? error : EIO;
        }
        error = writeInputFile(to, moving, static_cast<std::size_t>(back));
        moved += back;
    }
    return error;
}

// The copy's folder refused more with `error` (it is full, say): the copy so
// far moves on to the next folder, which goes on with it. Where no folder is
// left, or the move fails, the copy fails.
void moveToNextFolder(StreamCopy& copy, int error) {
    addScratchFailure(copy.folder, error, copy.failures);
    copy.error = error;
    ++copy.folder;
    InputFile next;
    if (openScratchFile(next, copy.folder, copy.failures) != 0) {
        copy.failure = OpenError::other;
        copy.noFolder = true;
        return;
    }
    const int moveError = copyScratch(copy.file, next, copy.copied);
    closeInputFile(copy.file);
    copy.file = next;
    if (moveError != 0) {
        addScratchFailure(copy.folder, moveError, copy.failures);
        copy.error = moveError;
        copy.failure = OpenError::other;
        copy.noFolder = true;
    }
}

// Appends `count` bytes to a copy that has not failed, in whichever folder
// takes them.
void appendToCopy(StreamCopy& copy, const std::uint8_t* bytes, std::int64_t count) {
    while (copy.failure == OpenError::none) {
        const int error = writeInputFile(copy.file, bytes, static_cast<std::size_t>(count));
        if (error == 0) {
            return;
        }
        moveToNextFolder(copy, error);
    }
}

}  // namespace

bool BlockInput::open(const char* path, std::int64_t copyLimit, OpenFailure* why) {
    close();
    InputFile file;
    const int error = openInputFile(path, file);
    file_ = file;
    return finishOpen(error, error != 0 && isFolder(path), copyLimit, why);
}

void BlockInput::close() {
    releaseWhole();
    releaseSpan();
    closeInputFile(file_);
    size_ = 0;
    sizeKnown_ = false;
    copy_ = false;
    raw2d_ = false;
    dumpBytes_ = 0;
    fileBytes_ = 0;
    identity_ = FileIdentity{};
    position_ = 0;
    walkStart_ = 0;
    farSkip_ = false;
    blockStart_ = 0;
    blockLength_ = 0;
    blockReads_ = 0;
    bytesRead_ = 0;
}

void BlockInput::holdWhole(const std::uint8_t* bytes, std::int64_t count) {
    data_ = bytes;
    holdingWhole_ = true;
    blockStart_ = 0;
    blockLength_ = count;
}

void BlockInput::holdSpan(const std::uint8_t* bytes, std::int64_t start, std::int64_t count) {
    releaseSpan();
    if (bytes == nullptr || count <= 0) {
        return;
    }
    span_ = bytes;
    spanStart_ = start;
    spanLength_ = count;
    if (!holdingWhole_) {
        data_ = span_;
        blockStart_ = start;
        blockLength_ = count;
    }
}

void BlockInput::releaseSpan() {
    if (span_ != nullptr && !holdingWhole_ && data_ == span_) {
        emptyBlock();
    }
    span_ = nullptr;
    spanStart_ = 0;
    spanLength_ = 0;
}

void BlockInput::releaseWhole() {
    if (holdingWhole_) {
        emptyBlock();
        holdingWhole_ = false;
    }
}

bool BlockInput::finishOpen(int openError, bool pathIsFolder, std::int64_t copyLimit,
                            OpenFailure* why) {
    if (openError != 0) {
        if (pathIsFolder) {
            setFailure(why, OpenError::directory, EISDIR);
        } else {
            setFailure(why, openErrorOf(openError), openError);
        }
        return false;
    }
    InputInfo info;
    const int error = describeInputFile(file_, info);
    // POSIX lets a folder be opened for reading, though no byte can be read
    // from it; it is no file to index, as it is not on Windows.
    if (error != 0 || info.kind == InputKind::directory) {
        close();
        setFailure(why, error != 0 ? OpenError::other : OpenError::directory,
                   error != 0 ? error : EISDIR);
        return false;
    }
    if (info.kind == InputKind::stream) {
        return copyStream(copyLimit, why);
    }
    identity_ = info.identity;
    size_ = info.size;
    sizeKnown_ = info.kind == InputKind::regular || info.size > 0;
    fileBytes_ = size_;
    return true;
}

void BlockInput::readAsDump() {
    releaseWhole();
    raw2d_ = true;
    dumpBytes_ = !sizeKnown_ || fileBytes_ > raw2d::kFileBytes ? raw2d::kFileBytes : fileBytes_;
    size_ = raw2d::imageBytesOf(dumpBytes_);
    sizeKnown_ = true;
    position_ = 0;
    walkStart_ = 0;
    farSkip_ = false;
    blockStart_ = 0;
    blockLength_ = 0;
}

std::int64_t BlockInput::fileOffsetOf(std::int64_t offset) const {
    if (offset < 0 || (sizeKnown_ && offset >= size_)) {
        return -1;
    }
    return raw2d_ ? raw2d::rawOffsetOf(offset) : offset;
}

std::int64_t BlockInput::composeRaw2d(std::int64_t offset, std::int32_t into, std::int64_t count) {
    // The sectors' data in the range lie back to back in the dump: read
    // them in one go to the block's end, then spread them out from the
    // front, composing the headers between them. Each byte moves towards
    // the front or stays, so none is overwritten before it is moved.
    std::int64_t rawStart = -1;
    std::int64_t rawBytes = 0;
    for (std::int64_t at = offset; at < offset + count;) {
        const raw2d::Span span = raw2d::spanAt(at);
        const std::int64_t take =
            span.bytes < offset + count - at ? span.bytes : offset + count - at;
        if (span.rawOffset >= 0) {
            rawStart = rawStart < 0 ? span.rawOffset : rawStart;
            rawBytes += take;
        }
        at += take;
    }
    std::uint8_t* const dest = block_ + into;
    std::uint8_t* raw = dest + (count - rawBytes);
    if (rawBytes > 0) {
        int error = 0;
        const std::int64_t got =
            readInputAt(file_, rawStart, raw, static_cast<std::size_t>(rawBytes), error);
        if (got != rawBytes) {
            return 0;  // the dump shrank or cannot be read: nothing of it
        }
    }
    std::int64_t done = 0;
    while (done < count) {
        const raw2d::Span span = raw2d::spanAt(offset + done);
        const std::int64_t take = span.bytes < count - done ? span.bytes : count - done;
        if (span.rawOffset >= 0) {
            std::memmove(dest + done, raw, static_cast<std::size_t>(take));
            raw += take;
        } else {
            raw2d::composeBytes(offset + done, dest + done, static_cast<std::int32_t>(take),
                                nullptr);
        }
        done += take;
    }
    return count;
}

bool BlockInput::copyStream(std::int64_t copyLimit, OpenFailure* why) {
    StreamCopy copy;
    copy.error = openScratchFile(copy.file, copy.folder, copy.failures);
    if (copy.error != 0) {
        copy.failure = OpenError::other;
        copy.noFolder = true;
    }
    // Read to the end, also once the copy has failed, so that the writer of
    // a pipe never meets a closed end; only a stream past the limit is left
    // unread.
    for (;;) {
        int readError = 0;
        const std::int64_t got = readInputOnward(file_, block_, kBlockBytes, readError);
        if (got < 0 && copy.failure == OpenError::none) {
            copy.failure = OpenError::other;
            copy.error = readError;
        }
        if (got <= 0) {
            break;
        }
        if (got > copyLimit - copy.copied) {
            copy.failure = OpenError::tooLarge;
            copy.error = EFBIG;
            break;
        }
        appendToCopy(copy, block_, got);
        copy.copied += got;
    }
    closeInputFile(file_);
    if (why != nullptr) {
        why->scratch = copy.failures;
    }
    if (copy.failure != OpenError::none) {
        closeInputFile(copy.file);
        close();
        setFailure(why, copy.failure, copy.error);
        if (why != nullptr) {
            why->noScratchFolder = copy.noFolder && copy.failure == OpenError::other;
        }
        return false;
    }
    file_ = copy.file;
    size_ = copy.copied;
    fileBytes_ = copy.copied;
    sizeKnown_ = true;
    copy_ = true;
    return true;
}

bool BlockInput::namesOpenFile(const char* name) const {
    return nameable() && isIdentity(identityOfName(name, false));
}

bool BlockInput::leadsToOpenFile(const char* name) const {
    return nameable() && isIdentity(identityOfName(name, true));
}

bool BlockInput::fill(std::int64_t position) {
    if (holdingWhole_ || !isOpen() || position < 0 || (sizeKnown_ && position >= size_)) {
        return false;  // no system call for what lies past the end
    }
    // Inside the span held the bytes are there already; outside it the
    // block takes over, holding nothing yet.
    if (span_ != nullptr && position >= spanStart_ && position - spanStart_ < spanLength_) {
        data_ = span_;
        blockStart_ = spanStart_;
        blockLength_ = spanLength_;
        return true;
    }
    if (data_ != block_) {
        emptyBlock();
    }
    // After a skip over most of a block the rest of a full block would go
    // unused: a walk whose records lie far apart reads each with a small
    // read.
    if (farSkip_ && (position < blockStart_ || position > blockStart_ + blockLength_)) {
        blockStart_ = position;
        blockLength_ = readIntoBlock(position, 0, bytesAt(position, kSmallReadBytes));
        return blockLength_ > 0;
    }
    // A walk that runs off the end of the block starts the next block where
    // the walk began (its track's first header), so that the whole track
    // lands in one block: the lookups after it on the same track then find
    // their headers there, where a block starting at the break would hold
    // only the track's tail and the next lookup would read the head again.
    std::int64_t start = position;
    if (walkStart_ <= position && position - walkStart_ <= kBlockBytes / 2) {
        start = walkStart_;
    }
    // Bytes from `start` that the block already holds are kept, and only
    // what follows them is read: no byte read twice.
    const std::int32_t kept = keepBlockFrom(start);
    blockStart_ = start;
    blockLength_ = kept;
    const std::int64_t wanted = bytesAt(start + kept, kBlockBytes - kept);
    if (wanted > 0) {
        blockLength_ = kept + readIntoBlock(start + kept, kept, wanted);
    }
    return position - start < blockLength_;
}

void BlockInput::emptyBlock() {
    data_ = block_;
    blockStart_ = 0;
    blockLength_ = 0;
}

std::int32_t BlockInput::keepBlockFrom(std::int64_t start) {
    const std::int64_t blockEnd = blockStart_ + blockLength_;
    if (start < blockStart_ || start >= blockEnd) {
        return 0;
    }
    const std::int32_t kept = static_cast<std::int32_t>(blockEnd - start);
    std::memmove(block_, block_ + (start - blockStart_), static_cast<std::size_t>(kept));
    return kept;
}

std::int64_t BlockInput::readIntoBlock(std::int64_t from, std::int32_t into, std::int64_t count) {
    int error = 0;
    const std::int64_t got =
        raw2d_ ? composeRaw2d(from, into, count)
               : readInputAt(file_, from, block_ + into, static_cast<std::size_t>(count), error);
    ++blockReads_;
    const std::int64_t taken = got > 0 ? got : 0;
    bytesRead_ += taken;
    return taken;
}

std::int32_t BlockInput::read(std::uint8_t* dest, std::int32_t count) {
    // Nearly every read of a walk (a header, a sector's data) lies wholly
    // inside the block.
    const std::int64_t offset = position_ - blockStart_;
    if (count > 0 && offset >= 0 && offset <= blockLength_ - count) {
        std::memcpy(dest, data_ + offset, static_cast<std::size_t>(count));
        position_ += count;
        return count;
    }
    std::int32_t copied = 0;
    while (copied < count) {
        const std::int64_t inBlock = position_ - blockStart_;
        if (inBlock < 0 || inBlock >= blockLength_) {
            if (!fill(position_)) {
                break;
            }
            continue;
        }
        std::int64_t available = blockLength_ - inBlock;
        if (available > count - copied) {
            available = count - copied;
        }
        std::memcpy(dest + copied, data_ + inBlock, static_cast<std::size_t>(available));
        copied += static_cast<std::int32_t>(available);
        position_ += available;
    }
    return copied;
}
