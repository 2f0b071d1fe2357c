// The safe replacement on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__linux__)
#include <sys/auxv.h>
#endif

#include "output/replace_file_system.h"
#include "platform/files.h"

namespace replace_system {
namespace {

// The temporary a signal removes: its name, and where its making stands.
// The name is complete before the phase leaves idle, and the phase goes
// back to idle only once the name is renamed or removed. No signal is held
// back for this (that would cost two system calls at each step of every
// file): in each phase, removing the name is right.
//   creating: the exclusive open may have made the file, or not; a file of
//     that name made by anyone else would have failed the open, and with 64
//     random bits in the name there is none.
//   writing:  the file is ours.
//   renaming: before the rename the temporary is removed and the old file
//     stays; after it the name leads nowhere and the removal does nothing.
enum Phase : int { idle, creating, writing, renaming };
char temporaryName[kNameBytes];
std::atomic<int> phase{idle};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the phase");

// The signals whose default action ends the process, other than those the
// program's own faults raise (a crash is no time to touch files) and the
// real-time ones, which no one sends to a command-line program.
const int kCleanupSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

void removeTemporaryAndDie(int signalNumber) {
    const int saved = errno;
    removeTemporary();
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
    errno = saved;
    _exit(128 + signalNumber);  // not reached: the signal is fatal now
}

// Who the process is and its umask, read once, when a file is first
// replaced: the owner and group a new file gets (where the folder does not
// decide the group), and the bits its mode loses.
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

// Gives the fresh temporary the replaced file's owner, group and bits, as
// far as the process may, before any byte is in it. The owner first: a
// change of owner may clear bits.
void applyKept(int descriptor, const Target& target) {
    if (!target.keepsMode) {
        return;
    }
    const Process& self = process();
    const mode_t bits = static_cast<mode_t>(target.mode & 0777);
    const uid_t owner = static_cast<uid_t>(target.owner);
    const gid_t group = static_cast<gid_t>(target.group);
    const bool owned = owner == self.user && group == self.group;
    if (!owned) {
        // Only the superuser gives a file away; anyone may pass a file to
        // another of their groups. What cannot be kept is not an error.
        if (fchown(descriptor, owner, group) != 0) {
            (void)fchown(descriptor, static_cast<uid_t>(-1), group);
        }
    }
    // The temporary was made with these bits less the umask; unless the
    // umask took some, or a change of owner may have, they stand.
    if (!owned || (bits & self.umask) != 0) {
        (void)fchmod(descriptor, bits);
    }
}

// Whether a standard stream (input, output or error) has this file open.
bool isStandardStream(const struct stat& file) {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        struct stat stream {};
        if (::fstat(descriptor, &stream) == 0 && stream.st_dev == file.st_dev &&
            stream.st_ino == file.st_ino) {
            return true;
        }
    }
    return false;
}

}  // namespace

void removeTemporary() {
    if (phase.load() != idle) {
        ::unlink(temporaryName);
    }
}

NameStanding standingOf(const char* name) {
    struct stat status {};
    if (::lstat(name, &status) != 0) {
        return NameStanding::nothing;
    }
    if (!S_ISLNK(status.st_mode)) {
        return S_ISREG(status.st_mode) ? NameStanding::file : NameStanding::other;
    }
    struct stat target {};
    if (::stat(name, &target) != 0) {
        return NameStanding::file;  // a link that leads nowhere
    }
    if (!S_ISREG(target.st_mode)) {
        return NameStanding::other;
    }
    return isStandardStream(target) ? NameStanding::stream : NameStanding::file;
}

void installCleanup() {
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
    // Each handler is set in one call that also gives the one before; a
    // signal found ignored (nohup, or a shell that starts a job in the
    // background, asked for that) is ignored again at once. Held back
    // meanwhile, such a signal is dropped when it is ignored again, as it
    // would have been.
    sigset_t saved;
    sigprocmask(SIG_BLOCK, &cleanup.sa_mask, &saved);
    for (const int signalNumber : kCleanupSignals) {
        struct sigaction previous {};
        if (sigaction(signalNumber, &cleanup, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            sigaction(signalNumber, &previous, nullptr);
        }
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

std::uint64_t randomSeed() {
    // The clock and an address (different per run where addresses are
    // randomised) always; the system's random bytes where it hands them
    // over without a system call (the 16 bytes Linux gives every program
    // at its start; arc4random elsewhere), else the process number.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                         static_cast<std::uint64_t>(now.tv_nsec);
    seed ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now));
#if defined(__linux__)
    const auto* bytes = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM));
    if (bytes != nullptr) {
        for (int i = 0; i < 16; ++i) {
            seed = (seed << 8 | seed >> 56) ^ bytes[i];
        }
        return seed;
    }
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
    std::uint64_t drawn = 0;
    arc4random_buf(&drawn, sizeof drawn);
    return seed ^ drawn;
#endif
    return seed ^ static_cast<std::uint64_t>(getpid()) << 40;
}

void inspectTarget(const char* name, Target& target) {
    // Not followed: a symbolic link is replaced by the file, and a link's
    // own mode says nothing.
    struct stat status {};
    target.taken = ::lstat(name, &status) == 0;
    target.regular = target.taken && S_ISREG(status.st_mode);
    target.link = target.taken && S_ISLNK(status.st_mode);
    target.keepsMode = target.regular;
    if (target.regular) {
        target.size = static_cast<std::int64_t>(status.st_size);
        target.mode = static_cast<std::uint32_t>(status.st_mode & 0777);
        target.owner = static_cast<std::int64_t>(status.st_uid);
        target.group = static_cast<std::int64_t>(status.st_gid);
    }
}

int createTemporary(const char* name, const Target& target, int* error) {
    const std::size_t length = std::strlen(name);
    if (length >= sizeof temporaryName) {
        *error = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(temporaryName, name, length + 1);
    phase.store(creating);
    const int descriptor =
        ::open(temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
               static_cast<mode_t>(target.keepsMode ? target.mode & 0777 : 0666));
    if (descriptor < 0) {
        *error = errno;
        phase.store(idle);
        return -1;
    }
    phase.store(writing);
    applyKept(descriptor, target);
    return descriptor;
}

bool writeAll(int descriptor, const std::uint8_t* data, std::size_t size, int* error) {
    *error = ::writeAll(descriptor, data, size);
    return *error == 0;
}

bool closeTemporary(int descriptor, int* error) {
    if (::close(descriptor) != 0) {
        *error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

namespace {

// The temporary to `name` where nothing has that name, else false with
// EEXIST; see ReplacementFile::commit for the ways, best first.
bool renameWithoutReplacing(const char* name, int* error) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, temporaryName, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
        return true;
    }
    // A kernel or a file system without it says EINVAL (or ENOSYS).
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        *error = errno;
        return false;
    }
#endif
    // Both names lead to the file once it is linked; the temporary's goes
    // (a signal meanwhile removes that name only).
    if (::link(temporaryName, name) == 0) {
        ::unlink(temporaryName);
        return true;
    }
    // A file system without hard links says EPERM or EOPNOTSUPP; an
    // in-memory one (the page's) says EMLINK, which a new temporary with its
    // one link cannot otherwise meet.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
        *error = errno;
        return false;
    }
    struct stat status {};
    if (::lstat(name, &status) == 0) {
        *error = EEXIST;
        return false;
    }
    if (std::rename(temporaryName, name) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

}  // namespace

bool finishTemporary(const char* name, bool keep, bool replace, int* error) {
    phase.store(renaming);
    bool replaced = false;
    if (keep && replace) {
        replaced = std::rename(temporaryName, name) == 0;
        if (!replaced) {
            *error = errno;
        }
    } else if (keep) {
        replaced = renameWithoutReplacing(name, error);
    }
    if (!replaced) {
        ::unlink(temporaryName);
    }
    phase.store(idle);
    return replaced;
}

}  // namespace replace_system
