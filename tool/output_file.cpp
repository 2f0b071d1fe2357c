#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(_WIN32)
#include <io.h>
#include <process.h>

#include "windows_api.h"
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

// Each attempt draws a fresh name; with 64 random bits a hundred taken
// names in a row mean the folder refuses every new name, not bad luck.
constexpr int kTemporaryAttempts = 100;

// The temporary being written, for the signal handler: its name lives in a
// static buffer (nothing a handler may not touch), and `temporaryOpen` says
// whether that name is ours to remove. Both change only while the signals
// are held back (see SignalsHeld), so the handler never sees a half-made
// name nor removes a file another run created.
char temporaryName[512];
volatile std::sig_atomic_t temporaryOpen = 0;
#if defined(_WIN32)
volatile int temporaryDescriptor = -1;  // Windows removes no file still open
#endif

#if defined(_WIN32)
const int kCleanupSignals[] = {SIGINT, SIGBREAK, SIGTERM};
#else
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

void removeTemporaryAndDie(int signalNumber) {
#if defined(_WIN32)
    // The C library runs this on a thread of its own for a console's
    // Ctrl+C; the program's thread may still be writing. It ends with us.
    if (temporaryOpen != 0) {
        const int fd = temporaryDescriptor;
        if (fd >= 0) {
            _close(fd);
        }
        _unlink(temporaryName);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
#else
    if (temporaryOpen != 0) {
        ::unlink(temporaryName);
    }
    // Die of the same signal, so that whoever started the program sees it
    // (a shell stops a script on SIGINT only when its command died of it).
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);  // not reached: the signal is fatal now
#endif
}

// Holds the cleanup signals back for its lifetime; one arriving meanwhile
// is delivered when it ends. Nothing to hold on Windows.
class SignalsHeld {
public:
    SignalsHeld() {
#if !defined(_WIN32)
        sigset_t held;
        sigemptyset(&held);
        for (const int signalNumber : kCleanupSignals) {
            sigaddset(&held, signalNumber);
        }
        sigprocmask(SIG_BLOCK, &held, &saved_);
#endif
    }
    ~SignalsHeld() {
#if !defined(_WIN32)
        sigprocmask(SIG_SETMASK, &saved_, nullptr);
#endif
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
#if !defined(_WIN32)
    sigset_t saved_;
#endif
};

// splitmix64: a few lines, and every seed gives a long sequence of
// well-mixed 64-bit values.
std::uint64_t nextRandom(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Seeded once per run from the process number, the clock and an address
// (different per run where addresses are randomised): two runs at once
// draw different names, and O_EXCL settles the rare clash anyway.
std::uint64_t& randomState() {
    static std::uint64_t state = 0;
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
#if defined(_WIN32)
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        state = static_cast<std::uint64_t>(counter.QuadPart) ^
                (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
#else
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                static_cast<std::uint64_t>(now.tv_nsec);
        state ^= static_cast<std::uint64_t>(getpid()) << 40;
        // Where the system offers random bytes, they settle it: two
        // machines writing into one shared folder may share a process
        // number and a clock.
        const int source = ::open("/dev/urandom", O_RDONLY);
        if (source >= 0) {
            unsigned char bytes[8] = {};
            if (::read(source, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
                for (const unsigned char byte : bytes) {
                    state = (state << 8 | state >> 56) ^ byte;
                }
            }
            ::close(source);
        }
#endif
        state ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&state));
    }
    return state;
}

// NAME.d88cut-XXXXXXXXXXXXXXXX.tmp, with the draw as 16 lower-case hex
// digits, into `out`; false when it does not fit. Put together by hand, as
// the "cutting" line is (see cutter.cpp): a sound run formats nothing.
bool makeTemporaryName(const char* name, unsigned long long draw, char* out, std::size_t outBytes) {
    static const char kDigits[] = "0123456789abcdef";
    static const char kMiddle[] = ".d88cut-";
    static const char kEnd[] = ".tmp";
    const std::size_t nameLength = std::strlen(name);
    if (nameLength + (sizeof kMiddle - 1) + 16 + (sizeof kEnd - 1) >= outBytes) {
        return false;
    }
    char* at = out;
    std::memcpy(at, name, nameLength);
    at += nameLength;
    std::memcpy(at, kMiddle, sizeof kMiddle - 1);
    at += sizeof kMiddle - 1;
    for (int shift = 60; shift >= 0; shift -= 4) {
        *at++ = kDigits[(draw >> shift) & 0xFu];
    }
    std::memcpy(at, kEnd, sizeof kEnd);  // with its terminating zero
    return true;
}

void describeError(int error, char* reason, std::size_t reasonBytes) {
    std::snprintf(reason, reasonBytes, "%s", std::strerror(error));
}

// Creates a temporary that did not exist before, so that no file of the
// user's nor of another run is ever opened for writing by mistake, with
// the mode asked for (less the umask), and notes it as the one to remove
// on a signal. Returns its descriptor, or -1 with the reason in `error`.
int createTemporary(const char* name, int mode, int* error) {
    const SignalsHeld held;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const unsigned long long draw = nextRandom(randomState());
        if (!makeTemporaryName(name, draw, temporaryName, sizeof temporaryName)) {
            *error = ENAMETOOLONG;
            return -1;
        }
#if defined(_WIN32)
        (void)mode;
        const int fd =
            _open(temporaryName, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        const int fd =
            ::open(temporaryName, O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
#endif
        if (fd >= 0) {
#if defined(_WIN32)
            temporaryDescriptor = fd;
#endif
            temporaryOpen = 1;
            return fd;
        }
        if (errno != EEXIST) {
            *error = errno;
            return -1;
        }
    }
    *error = EEXIST;
    return -1;
}

// The file goes out through its descriptor in one write of its whole
// length; a stdio stream on top would add a status query and copy or split
// the bytes by its buffer. A short write (a disk filling up) is continued,
// so that the next write gives the reason.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, int* error) {
    while (size > 0) {
#if defined(_WIN32)
        const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        const int written = _write(fd, data, chunk);
#else
        const ssize_t written = ::write(fd, data, size);
#endif
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = errno;
            return false;
        }
        if (written == 0) {
            *error = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool closeFile(int fd) {
#if defined(_WIN32)
    return _close(fd) == 0;
#else
    return ::close(fd) == 0;
#endif
}

bool replaceFile(const char* from, const char* to, int* error) {
#if defined(_WIN32)
    // rename() on Windows will not replace an existing file. The names are
    // the tables' ASCII names, so the ANSI entry point takes them as they are.
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    // A directory in the way, like a read-only or locked file, is access
    // denied here; the reason shows as the C library's text for EACCES.
    switch (GetLastError()) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            *error = EACCES;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            *error = ENOSPC;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            *error = ENOENT;
            break;
        default:
            *error = EIO;
            break;
    }
    return false;
#else
    if (std::rename(from, to) == 0) {
        return true;
    }
    *error = errno;
    return false;
#endif
}

// Renames the temporary over `name` when `keep`, else removes it; either
// way it is no longer the handler's to remove.
bool finishTemporary(const char* name, bool keep, int* error) {
    const SignalsHeld held;
    const bool replaced = keep && replaceFile(temporaryName, name, error);
    if (!replaced) {
        std::remove(temporaryName);
    }
    temporaryOpen = 0;
    return replaced;
}

// What a replaced file keeps: its permission bits and its owner and group.
struct Keep {
    bool existing = false;  // a regular file of the name is there
#if !defined(_WIN32)
    struct stat status {};
#endif
};

Keep whatToKeep(const char* name) {
    Keep keep;
#if !defined(_WIN32)
    // Not followed: a symbolic link is replaced by the file, and a link's
    // own mode says nothing.
    keep.existing = ::lstat(name, &keep.status) == 0 && S_ISREG(keep.status.st_mode);
#else
    (void)name;
#endif
    return keep;
}

int modeFor(const Keep& keep) {
#if !defined(_WIN32)
    if (keep.existing) {
        return static_cast<int>(keep.status.st_mode & 0777);
    }
#else
    (void)keep;
#endif
    return 0666;
}

#if !defined(_WIN32)
// Who the process is and its umask, read once: the owner and group a new
// file gets (where the folder does not decide the group), and the bits its
// mode loses.
struct Process {
    uid_t user;
    gid_t group;
    mode_t umask;
};

const Process& process() {
    static Process self{};
    static bool known = false;
    if (!known) {
        known = true;
        self.user = geteuid();
        self.group = getegid();
        self.umask = ::umask(0);  // reading it means setting it
        ::umask(self.umask);
    }
    return self;
}
#endif

// Gives the fresh temporary the replaced file's owner, group and bits, as
// far as the process may, before any byte is in it. The owner first: a
// change of owner may clear bits.
void applyKept(int fd, const Keep& keep) {
#if !defined(_WIN32)
    if (!keep.existing) {
        return;
    }
    const Process& self = process();
    const mode_t bits = keep.status.st_mode & 0777;
    const bool owned = keep.status.st_uid == self.user && keep.status.st_gid == self.group;
    if (!owned) {
        // Only the superuser gives a file away; anyone may pass a file to
        // another of their groups. What cannot be kept is not an error.
        if (fchown(fd, keep.status.st_uid, keep.status.st_gid) != 0) {
            (void)fchown(fd, static_cast<uid_t>(-1), keep.status.st_gid);
        }
    }
    // The temporary was made with these bits less the umask; unless the
    // umask took some, or a change of owner may have, they stand.
    if (!owned || (bits & self.umask) != 0) {
        (void)fchmod(fd, bits);
    }
#else
    (void)fd;
    (void)keep;
#endif
}

}  // namespace

void prepareOutputFiles() {
#if defined(_WIN32)
    for (const int signalNumber : kCleanupSignals) {
        void (*previous)(int) = std::signal(signalNumber, removeTemporaryAndDie);
        if (previous == SIG_IGN) {
            std::signal(signalNumber, SIG_IGN);
        }
    }
#else
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);

    struct sigaction cleanup {};
    cleanup.sa_handler = removeTemporaryAndDie;
    sigemptyset(&cleanup.sa_mask);
    for (const int signalNumber : kCleanupSignals) {
        sigaddset(&cleanup.sa_mask, signalNumber);
    }
    for (const int signalNumber : kCleanupSignals) {
        struct sigaction previous {};
        // nohup, or a shell that starts a job in the background, asks for
        // the signal to be ignored; that wish stands.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &cleanup, nullptr);
        }
    }
#endif
}

bool writeWholeFile(const char* name, const std::uint8_t* data, std::int32_t size, char* reason,
                    std::size_t reasonBytes) {
    const Keep keep = whatToKeep(name);
    int error = 0;
    const int fd = createTemporary(name, modeFor(keep), &error);
    if (fd < 0) {
        describeError(error, reason, reasonBytes);
        return false;
    }
    applyKept(fd, keep);
    const bool written = writeAll(fd, data, static_cast<std::size_t>(size), &error);
    // Some file systems report a failed write only at close.
    errno = 0;
    const bool closed = closeFile(fd);
#if defined(_WIN32)
    temporaryDescriptor = -1;
#endif
    if (written && !closed) {
        error = errno != 0 ? errno : EIO;
    }
    if (!finishTemporary(name, written && closed, &error)) {
        describeError(error, reason, reasonBytes);
        return false;
    }
    return true;
}
