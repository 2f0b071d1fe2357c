// A preload library for the tests of memory that runs out (Linux, glibc):
// with REFUSE_MEMORY_AFTER=N the first N allocations of the process are
// made and every later one is refused, as a system out of memory refuses
// it (a null pointer, ENOMEM). Refusing from the Nth on, for every N in
// turn, reaches each place a program asks for memory, one after another.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

long remaining = -2;  // -2 before the first call, -1 without a limit

bool granted() {
    if (remaining == -2) {
        const char* after = std::getenv("REFUSE_MEMORY_AFTER");
        remaining = after != nullptr ? std::strtol(after, nullptr, 10) : -1;
    }
    if (remaining < 0) {
        return true;
    }
    if (remaining == 0) {
        errno = ENOMEM;
        return false;
    }
    --remaining;
    return true;
}

}  // namespace

extern "C" void* malloc(std::size_t size) { return granted() ? __libc_malloc(size) : nullptr; }

extern "C" void* calloc(std::size_t count, std::size_t size) {
    return granted() ? __libc_calloc(count, size) : nullptr;
}

extern "C" void* realloc(void* block, std::size_t size) {
    return granted() ? __libc_realloc(block, size) : nullptr;
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return granted() ? __libc_memalign(alignment, size) : nullptr;
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
    return granted() ? __libc_memalign(alignment, size) : nullptr;
}

extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (!granted()) {
        return ENOMEM;
    }
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}
