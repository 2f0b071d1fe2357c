#include "d88_image.h"

#include "d88_format.h"

using namespace d88format;

#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>

#include "windows_api.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// Input that cannot seek is copied in full before it is read, up to this
// many bytes: 2 GiB, past which no image can start (an image's start is a
// signed 32-bit offset). Tests build a reader with a small limit.
#ifndef D88IMAGE_COPY_LIMIT
#define D88IMAGE_COPY_LIMIT (std::int64_t{1} << 31)
#endif

namespace {

bool seekStream(std::FILE* stream, std::int64_t position) {
#if defined(_WIN32)
    return _fseeki64(stream, position, SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// The stream's length, found by seeking to its end (which also measures a
// block device, whose stat size is 0); 0 when that fails.
std::int64_t streamSize(std::FILE* stream) {
#if defined(_WIN32)
    if (_fseeki64(stream, 0, SEEK_END) != 0) {
        return 0;
    }
    const std::int64_t size = _ftelli64(stream);
#else
    if (fseeko(stream, 0, SEEK_END) != 0) {
        return 0;
    }
    const std::int64_t size = static_cast<std::int64_t>(ftello(stream));
#endif
    return size > 0 ? size : 0;
}

constexpr std::int64_t kCopyLimit = D88IMAGE_COPY_LIMIT;

// A pipe, a FIFO, a socket or a terminal: a stream that cannot be sought in
// and must be copied before the walks can jump about in it.
bool cannotSeek(std::FILE* stream) {
#if defined(_WIN32)
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
#else
    return lseek(fileno(stream), 0, SEEK_CUR) < 0 && errno == ESPIPE;
#endif
}

// A new temporary file that no name leads to (or, on Windows, that goes when
// it is closed), open for reading and writing; nullptr with errno set.
std::FILE* openScratchFile() {
#if defined(_WIN32)
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"d88", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    // T: kept in memory where it can be; D: deleted when closed.
    std::FILE* file = _wfopen(name, L"w+bTD");
    if (file == nullptr) {
        const int error = errno;
        DeleteFileW(name);
        errno = error;
    }
    return file;
#else
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') {
        folder = "/tmp";
    }
#if defined(O_TMPFILE)
    // Linux: a file with no name at all, gone whatever ends the process.
    int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
    int fd = -1;
#endif
    if (fd < 0) {
        char name[4096];
        const int length = std::snprintf(name, sizeof name, "%s/d88image-copy-XXXXXX", folder);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        fd = mkstemp(name);
        if (fd < 0) {
            return nullptr;
        }
        unlink(name);  // the open descriptor keeps the file while we need it
    }
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
#endif
}

}  // namespace

SectorAddress nextSectorAddress(const SectorAddress& address, const Geometry& geometry) {
    SectorAddress next = address;
    if (address.r == geometry.lastSector) {
        next.track = address.track + 1;
        if (address.h == 0) {
            next.h = 1;
        } else {
            next.h = 0;
            next.c = address.c + 1;
        }
        next.r = geometry.firstSector;
    } else {
        next.r = address.r + 1;
    }
    return next;
}

D88Image::D88Image() {
    std::memset(imageOffsets_, 0, sizeof imageOffsets_);
    clearCurrentImage();
}

D88Image::~D88Image() { closeStream(); }

void D88Image::closeStream() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    dropMemo();
    longWalkRecords_ = 0;
    fileSize_ = 0;
    filePosition_ = -1;
    position_ = 0;
    walkStart_ = 0;
    bufferStart_ = 0;
    bufferLength_ = 0;
}

void D88Image::reset() {
    closeStream();
    imageCount_ = 0;
    clearCurrentImage();
}

void D88Image::clearCurrentImage() {
    baseOffset_ = -1;
    diskSize_ = 0;
    std::memset(trackOffsets_, 0, sizeof trackOffsets_);
    media_ = -1;
    writeProtect_ = -1;
    std::memset(name_, 0, sizeof name_);
}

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

}  // namespace

bool D88Image::open(const char* path, OpenFailure* why) {
    reset();
    setFailure(why, OpenError::none, 0);
    if (path == nullptr) {
        return true;
    }
    errno = 0;
    std::FILE* stream = std::fopen(path, "rb");
    const int error = errno;
    bool isDirectory = false;
    if (stream == nullptr) {
#if defined(_WIN32)
        struct _stat64 status;
        isDirectory = _stat64(path, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
#else
        struct stat status;
        isDirectory = stat(path, &status) == 0 && S_ISDIR(status.st_mode);
#endif
    }
    return openStream(stream, error, isDirectory, why);
}

#if defined(_WIN32)
bool D88Image::openWide(const wchar_t* path, OpenFailure* why) {
    reset();
    setFailure(why, OpenError::none, 0);
    if (path == nullptr) {
        return true;
    }
    errno = 0;
    std::FILE* stream = _wfopen(path, L"rb");
    const int error = errno;
    bool isDirectory = false;
    if (stream == nullptr) {
        // Windows refuses to open a folder as a file with EACCES.
        struct _stat64 status;
        isDirectory = _wstat64(path, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
    }
    return openStream(stream, error, isDirectory, why);
}
#endif

bool D88Image::openStream(std::FILE* stream, int openErrno, bool isDirectoryPath,
                          OpenFailure* why) {
    if (stream == nullptr) {
        if (isDirectoryPath) {
            setFailure(why, OpenError::directory, EISDIR);
        } else {
            setFailure(why, openErrorOf(openErrno), openErrno);
        }
        return false;
    }
    // POSIX lets a directory be opened for reading, though no byte can be
    // read from it; it is no file to index, as it is not on Windows.
#if defined(_WIN32)
    struct _stat64 status;
    const bool isDirectory = _fstat64(_fileno(stream), &status) == 0 && (status.st_mode & _S_IFDIR);
#else
    struct stat status;
    const bool isDirectory = fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode);
#endif
    if (isDirectory) {
        std::fclose(stream);
        setFailure(why, OpenError::directory, EISDIR);
        return false;
    }
    // Reads go through our own block buffer; a stdio buffer beneath it
    // would only copy every byte twice.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    if (cannotSeek(stream)) {
        stream = copyToScratch(stream, why);
        if (stream == nullptr) {
            return false;
        }
    } else {
        fileSize_ = streamSize(stream);
    }
    stream_ = stream;

    std::int64_t offset = 0;
    std::uint8_t header[kHeaderBytes];
    while (imageCount_ < kMaxImages) {
        // A running offset past 2^31 - 1 would be negative as the signed
        // 32-bit value the format keeps; no such image can be recorded.
        if (offset < 0 || offset > 0x7FFFFFFF) {
            break;
        }
        seekTo(offset);
        if (readBytes(header, kHeaderBytes) < kHeaderBytes) {
            break;
        }
        imageOffsets_[imageCount_] = static_cast<std::int32_t>(offset);
        ++imageCount_;
        // The disk size is taken as it stands: 0 finds the same header again.
        offset += readLe32(header + kDiskSizeOffset);
    }
    return true;
}

std::FILE* D88Image::copyToScratch(std::FILE* input, OpenFailure* why) {
    OpenError failure = OpenError::none;
    int error = 0;
    std::FILE* copy = openScratchFile();
    if (copy == nullptr) {
        failure = OpenError::other;
        error = errno;
    } else {
        std::setvbuf(copy, nullptr, _IONBF, 0);
    }
    // Read to the end, also once the copy has failed, so that the writer of
    // a pipe never meets a closed end; only a stream past the limit is left
    // unread.
    std::int64_t copied = 0;
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(buffer_, 1, sizeof buffer_, input);
        if (got == 0) {
            if (std::ferror(input) && errno == EINTR) {
                std::clearerr(input);
                continue;
            }
            if (std::ferror(input) && failure == OpenError::none) {
                failure = OpenError::other;
                error = errno;
            }
            break;
        }
        if (static_cast<std::int64_t>(got) > kCopyLimit - copied) {
            failure = OpenError::tooLarge;
            error = EFBIG;
            break;
        }
        copied += static_cast<std::int64_t>(got);
        if (failure == OpenError::none && std::fwrite(buffer_, 1, got, copy) != got) {
            failure = OpenError::other;  // most likely a full disk
            error = errno;
        }
    }
    std::fclose(input);
    if (failure != OpenError::none) {
        if (copy != nullptr) {
            std::fclose(copy);
        }
        setFailure(why, failure, error);
        return nullptr;
    }
    fileSize_ = copied;
    return copy;
}

bool D88Image::selectImage(int index) {
    if (stream_ == nullptr) {
        return false;
    }
    clearCurrentImage();
    if (index < 0 || index >= imageCount_) {
        return false;
    }
    std::uint8_t header[kHeaderBytes];
    seekTo(imageOffsets_[index]);
    if (readBytes(header, kHeaderBytes) < kHeaderBytes) {
        return false;  // the file shrank after it was indexed
    }
    baseOffset_ = imageOffsets_[index];
    diskSize_ = readLe32(header + kDiskSizeOffset);
    media_ = header[kMediaOffset];
    writeProtect_ = header[kWriteProtectOffset];
    for (int t = 0; t < kTrackSlots; ++t) {
        trackOffsets_[t] = readLe32(header + kTrackTableOffset + 4 * t);
    }
    for (int i = 0; i < kNameBytes && header[kDiskNameOffset + i] != 0; ++i) {
        name_[i] = static_cast<char>(header[kDiskNameOffset + i]);
    }
    return true;
}

void D88Image::setGeometry(int first, int last) {
    geometry_.firstSector = first;
    geometry_.lastSector = last;
}

D88Image::TrackCheck D88Image::checkTrack(int trackIndex) const {
    if (stream_ == nullptr || trackIndex < 0 || trackIndex >= kTrackSlots) {
        return TrackCheck::absent;
    }
    const std::int32_t trackOffset = trackOffsets_[trackIndex];
    if (trackOffset == 0) {
        return TrackCheck::absent;
    }
    // An offset equal to the disk size still passes.
    return trackOffset < 1 || trackOffset > diskSize_ ? TrackCheck::outside : TrackCheck::present;
}

bool D88Image::seekToTrack(int trackIndex) {
    if (checkTrack(trackIndex) != TrackCheck::present) {
        return false;
    }
    seekTo(baseOffset_ + trackOffsets_[trackIndex]);
    return true;
}

const std::uint8_t* D88Image::nextBytes(std::uint8_t* spare, std::int32_t count) {
    const std::int64_t inBuffer = position_ - bufferStart_;
    if (inBuffer >= 0 && inBuffer <= bufferLength_ - count) {
        position_ += count;
        return buffer_ + inBuffer;
    }
    return readBytes(spare, count) == count ? spare : nullptr;
}

template <typename Visitor>
D88Image::WalkResult D88Image::walkTrack(Visitor& visitor) {
    std::uint8_t spare[kSectorHeaderBytes];
    WalkResult result;
    for (std::int64_t i = 0;; ++i) {
        const std::int64_t recordOffset = position_;
        WalkEnd end;
        std::uint32_t sectorCount = 0;
        std::uint32_t dataSize = 0;
        if (!visitor.wantsMore(i)) {
            end = WalkEnd::visitorStopped;
        } else if (const std::uint8_t* header = nextBytes(spare, kSectorHeaderBytes)) {
            sectorCount = readLe16(header + kSectorCountOffset);
            dataSize = readLe16(header + kDataSizeOffset);
            if (sectorCount == 0) {
                end = WalkEnd::zeroCount;  // tested before the ID: never a match
            } else if (visitor.visit(header, i, position_)) {
                end = WalkEnd::matched;
            } else {
                skip(dataSize);
                // Every header carries its own sector count; the walk ends
                // after the header at position i whose count is i + 1,
                // whatever the others say.
                if (i != static_cast<std::int64_t>(sectorCount) - 1) {
                    continue;
                }
                end = WalkEnd::byCount;
            }
        } else {
            end = WalkEnd::fileEnded;
        }
        result.end = end;
        result.record = i;
        result.recordOffset = recordOffset;
        result.sectorCount = static_cast<std::int32_t>(sectorCount);
        result.dataSize = static_cast<std::int32_t>(dataSize);
        return result;
    }
}

namespace {

constexpr std::int64_t kPlainRecords = 64;
constexpr std::int64_t kNoLimit = INT64_MAX;

}  // namespace

// The lookup's visitor: a record matches when C, H, R and N all equal the
// address's (a value outside 0..255 matches none). The walk that hands
// over to the memo stops before record `limit`; the full walk, a visitor
// of its own, never stops (one caller each, so each walk is inlined).
struct D88Image::MatchVisitor {
    const SectorAddress& address;
    std::int64_t limit;
    bool wantsMore(std::int64_t i) const { return i < limit; }
    bool visit(const std::uint8_t* header, std::int64_t, std::int64_t) const {
        return header[0] == address.c && header[1] == address.h && header[2] == address.r &&
               header[3] == address.n;
    }
};

namespace {

struct FullMatch {
    const SectorAddress& address;
    bool wantsMore(std::int64_t) const { return true; }
    bool visit(const std::uint8_t* header, std::int64_t, std::int64_t) const {
        return header[0] == address.c && header[1] == address.h && header[2] == address.r &&
               header[3] == address.n;
    }
};

}  // namespace

D88Image::WalkResult D88Image::longWalk(const SectorAddress& address) {
    const std::int64_t start = baseOffset_ + trackOffsets_[address.track];
    WalkResult result;
    // The memo is built only once plain walks past 64 records have passed
    // over as many records as the file has bytes (16 times what it can
    // hold): building it costs about as much, so a file with a few long
    // walks never pays for it, nor holds its memory. Nor is it built for a
    // file of no known size that still gives bytes (a device such as
    // /dev/urandom): its walks have no end the memo could reach.
    if (memoState_ == MemoState::none &&
        (fileSize_ == 0 || (memoMode_ == WalkMemo::automatic && longWalkRecords_ <= fileSize_))) {
        seekTo(start);
        FullMatch match{address};
        result = walkTrack(match);
        longWalkRecords_ += result.record;
        return result;
    }
    if (memoLookup(start, address, result)) {
        if (result.end == WalkEnd::matched) {
            seekTo(result.recordOffset + kSectorHeaderBytes);
        }
        return result;
    }
    seekTo(start);
    FullMatch match{address};
    return walkTrack(match);
}

std::int32_t D88Image::findSector(const SectorAddress& address, std::uint8_t* dest,
                                  std::int32_t maxBytes, WalkResult* walk) {
    if (!seekToTrack(address.track)) {
        if (walk != nullptr) {
            *walk = WalkResult{};
            walk->end = WalkEnd::noTrack;
        }
        return 0;
    }
    // A walk past 64 records (no real track holds as many) hands over to
    // the memo. Once the file has a memo it answers every lookup: the
    // walk's first records would only be read again for nothing.
    WalkResult result;
    const bool memoOn = memoMode_ != WalkMemo::off;
    if (memoState_ == MemoState::built && memoOn) {
        result = longWalk(address);
    } else {
        MatchVisitor match{address,
                           memoOn && memoState_ != MemoState::failed ? kPlainRecords : kNoLimit};
        result = walkTrack(match);
        if (result.end == WalkEnd::visitorStopped) {
            result = longWalk(address);
        }
    }
    if (walk != nullptr) {
        *walk = result;
    }
    if (result.end != WalkEnd::matched) {
        return 0;
    }
    const std::int32_t wanted = maxBytes < result.dataSize ? maxBytes : result.dataSize;
    return wanted > 0 ? readBytes(dest, wanted) : 0;
}

std::int32_t D88Image::readSector(const SectorAddress& address, std::uint8_t* dest,
                                  std::int32_t maxBytes) {
    return findSector(address, dest, maxBytes, nullptr);
}

void D88Image::describeStop(const SectorAddress& at, std::int32_t wanted, std::int32_t got,
                            const WalkResult& walk, RunStop& stop) const {
    stop = RunStop{};
    stop.at = at;
    stop.wanted = wanted;
    stop.got = got;
    switch (walk.end) {
        case WalkEnd::noTrack:
            stop.reason = checkTrack(at.track) == TrackCheck::outside ? RunStopReason::trackOutside
                                                                      : RunStopReason::trackAbsent;
            return;
        case WalkEnd::matched: {
            stop.sectorFound = true;
            const std::int32_t present = walk.dataSize < wanted ? walk.dataSize : wanted;
            stop.reason = got < present ? RunStopReason::fileEnded : RunStopReason::dataShort;
            break;
        }
        case WalkEnd::byCount:
            stop.reason = RunStopReason::walkEnded;
            break;
        case WalkEnd::zeroCount:
            stop.reason = RunStopReason::zeroCount;
            break;
        case WalkEnd::fileEnded:
        case WalkEnd::visitorStopped:  // not for a lookup, which wants every record
            stop.reason = RunStopReason::fileEnded;
            break;
    }
    stop.dataSize = walk.dataSize;
    stop.record = walk.record;
    stop.recordOffset = walk.recordOffset;
    stop.sectorCount = walk.sectorCount;
}

std::int32_t D88Image::readRun(const SectorAddress& address, std::uint8_t* dest,
                               std::int32_t totalBytes, RunStop* stop) {
    if (stop != nullptr) {
        *stop = RunStop{};
        stop->at = address;
    }
    if (totalBytes <= 0) {
        return 0;
    }
    if (address.n < 0 || address.n > kMaxSizeCode) {
        if (stop != nullptr) {
            stop->reason = RunStopReason::sizeCode;
        }
        return 0;
    }
    const std::int32_t unit = static_cast<std::int32_t>(128u << address.n);
    SectorAddress current = address;
    std::int32_t delivered = 0;
    WalkResult walk;
    while (delivered < totalBytes) {
        const std::int32_t rest = totalBytes - delivered;
        const std::int32_t chunk = unit < rest ? unit : rest;
        // The chunk, not the sector's data size, bounds what a sector gives:
        // a larger sector gives its leading chunk, a smaller one ends the run.
        const std::int32_t got =
            findSector(current, dest + delivered, chunk, stop != nullptr ? &walk : nullptr);
        if (got < chunk) {
            if (stop != nullptr) {
                describeStop(current, chunk, got, walk, *stop);
            }
            return delivered;
        }
        delivered += chunk;
        current = nextSectorAddress(current, geometry_);
    }
    if (stop != nullptr) {
        stop->at = current;
    }
    return delivered;
}

namespace {

// How many records a listing walk filled: every record it visited, the
// one whose count ended it included.
template <typename Result, typename End>
std::int64_t listedRecords(const Result& walk, End byCount) {
    return walk.record + (walk.end == byCount ? 1 : 0);
}

}  // namespace

std::int32_t D88Image::listSectorIds(int trackIndex, std::uint8_t* dest, std::int32_t destBytes) {
    if (!seekToTrack(trackIndex)) {
        return 0;
    }
    struct Ids {
        std::uint8_t* dest;
        std::int32_t destBytes;
        bool wantsMore(std::int64_t i) const { return 4 * (i + 1) <= destBytes; }
        bool visit(const std::uint8_t* header, std::int64_t i, std::int64_t) const {
            std::memcpy(dest + 4 * i, header, 4);
            return false;
        }
    } ids{dest, destBytes};
    const WalkResult walk = walkTrack(ids);
    return static_cast<std::int32_t>(4 * listedRecords(walk, WalkEnd::byCount));
}

std::int32_t D88Image::listSectors(int trackIndex, SectorHeader* dest, std::int32_t maxRecords) {
    if (!seekToTrack(trackIndex)) {
        return 0;
    }
    struct Headers {
        SectorHeader* dest;
        std::int32_t maxRecords;
        bool wantsMore(std::int64_t i) const { return i < maxRecords; }
        bool visit(const std::uint8_t* header, std::int64_t i, std::int64_t dataOffset) const {
            SectorHeader& record = dest[i];
            record.c = header[0];
            record.h = header[1];
            record.r = header[2];
            record.n = header[3];
            record.sectorCount = static_cast<std::uint16_t>(readLe16(header + kSectorCountOffset));
            record.density = header[kDensityOffset];
            record.deleted = header[kDeletedOffset];
            record.status = header[kStatusOffset];
            record.dataSize = static_cast<std::uint16_t>(readLe16(header + kDataSizeOffset));
            record.dataOffset = dataOffset;
            return false;
        }
    } headers{dest, maxRecords};
    const WalkResult walk = walkTrack(headers);
    return static_cast<std::int32_t>(listedRecords(walk, WalkEnd::byCount));
}

std::int32_t D88Image::readAt(std::int64_t offset, std::uint8_t* dest, std::int32_t count) {
    if (stream_ == nullptr || offset < 0 || count <= 0) {
        return 0;
    }
    seekTo(offset);
    return readBytes(dest, count);
}

bool D88Image::fill(std::int64_t position) {
    // A walk that runs off the end of the block starts the next block where
    // the walk began (its track's first header), so that the whole track
    // lands in one block: the lookups after it on the same track then find
    // their headers there, where a block starting at the break would hold
    // only the track's tail and the next lookup would read the head again.
    std::int64_t start = position;
    if (walkStart_ <= position && position - walkStart_ <= kBufferBytes / 2) {
        start = walkStart_;
    }
    // When the block already holds the bytes from `start` to its end and
    // the stream stands just past them, they move to the front and only
    // what follows is read: no seek, and no byte read twice.
    const std::int64_t bufferEnd = bufferStart_ + bufferLength_;
    std::int32_t kept = 0;
    if (start >= bufferStart_ && start < bufferEnd && bufferEnd == filePosition_) {
        kept = static_cast<std::int32_t>(bufferEnd - start);
        std::memmove(buffer_, buffer_ + (start - bufferStart_), static_cast<std::size_t>(kept));
    }
    bufferStart_ = start;
    bufferLength_ = kept;
    const std::int64_t readFrom = start + kept;
    // A read leaves the stream just past what it took, so a refill that
    // goes on from there needs no seek.
    if (readFrom != filePosition_) {
        filePosition_ = -1;
        if (!seekStream(stream_, readFrom)) {
            return false;
        }
        filePosition_ = readFrom;
    }
    // stdio keeps end-of-file sticky, and no seek has cleared it here.
    std::clearerr(stream_);
    const std::size_t got =
        std::fread(buffer_ + kept, 1, static_cast<std::size_t>(kBufferBytes - kept), stream_);
    filePosition_ = std::ferror(stream_) ? -1 : readFrom + static_cast<std::int64_t>(got);
    bufferLength_ = kept + static_cast<std::int32_t>(got);
    return position - start < bufferLength_;
}

std::int32_t D88Image::readBytes(std::uint8_t* dest, std::int32_t count) {
    // Nearly every read of a walk (a header, a sector's data) lies wholly
    // inside the block.
    const std::int64_t offset = position_ - bufferStart_;
    if (count > 0 && offset >= 0 && offset <= bufferLength_ - count) {
        std::memcpy(dest, buffer_ + offset, static_cast<std::size_t>(count));
        position_ += count;
        return count;
    }
    std::int32_t copied = 0;
    while (copied < count) {
        const std::int64_t inBuffer = position_ - bufferStart_;
        if (inBuffer < 0 || inBuffer >= bufferLength_) {
            if (!fill(position_)) {
                break;
            }
            continue;
        }
        std::int64_t available = bufferLength_ - inBuffer;
        if (available > count - copied) {
            available = count - copied;
        }
        std::memcpy(dest + copied, buffer_ + inBuffer, static_cast<std::size_t>(available));
        copied += static_cast<std::int32_t>(available);
        position_ += available;
    }
    return copied;
}
