// A preload library for the tests of interrupted runs (Linux): the first
// write into a file whose name starts with HOLD_WRITE_OF never returns.
// Before it blocks it creates the file HOLD_WRITE_MARKER, so that the test
// knows the tool is in the middle of writing that file and can signal it:
// a run caught at exactly that point, every time, without guessing times.
// With HOLD_WRITE_RELEASE the write goes on once that file exists, so that
// a test can change the folder while the tool writes.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    const char* prefix = std::getenv("HOLD_WRITE_OF");
    const char* marker = std::getenv("HOLD_WRITE_MARKER");
    if (prefix != nullptr && marker != nullptr && fd > 2) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t length = readlink(link, target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            const char* slash = std::strrchr(target, '/');
            const char* base = slash != nullptr ? slash + 1 : target;
            if (std::strncmp(base, prefix, std::strlen(prefix)) == 0) {
                const int made = open(marker, O_WRONLY | O_CREAT | O_EXCL, 0600);
                if (made >= 0) {
                    close(made);
                }
                const char* release = std::getenv("HOLD_WRITE_RELEASE");
                if (release == nullptr) {
                    for (;;) {
                        pause();
                    }
                }
                while (access(release, F_OK) != 0) {
                    usleep(1000);
                }
            }
        }
    }
    return next(fd, data, size);
}
