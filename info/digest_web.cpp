// The checksums of d88info's report in the page: asked of the page's worker
// through its function d88Digest, called synchronously on the bytes in the
// module's memory, which gives the CRC-32 (4 bytes, most significant
// first) and the SHA-1 (20 bytes) from the two kept libraries it loads
// beside the module (crc-32, and hash-wasm's SHA-1), or nothing where it
// takes the bytes to have them hashed elsewhere and gives the checksums
// afterwards (web/d88web.cpp's d88webDigests). Natively the same figures
// come from zlib and OpenSSL (digest_posix.cpp); the browser test holds
// the two to each other.
#include <emscripten.h>

#include "info/digest.h"

namespace {

// Writes the 24 bytes of both checksums of `size` bytes at `data` to `out`;
// 0 when the worker gives none (none loaded, or they come later).
// (JavaScript, which clang-format would break.)
// clang-format off
EM_JS(int, pageDigest, (const std::uint8_t* data, std::size_t size, std::uint8_t* out), {
    if (typeof d88Digest !== 'function') return 0;
    const digest = d88Digest(HEAPU8.subarray(data, data + size));
    if (!digest) return 0;
    HEAPU8.set(digest.subarray(0, 24), out);
    return 1;
});
// clang-format on

}  // namespace

FileDigest computeDigest(const std::uint8_t* data, std::size_t size) {
    FileDigest digest;
    std::uint8_t out[24] = {};
    if (pageDigest(data, size, out) == 0) {
        return digest;
    }
    digest.crc32 = static_cast<std::uint32_t>(out[0]) << 24 |
                   static_cast<std::uint32_t>(out[1]) << 16 |
                   static_cast<std::uint32_t>(out[2]) << 8 | static_cast<std::uint32_t>(out[3]);
    for (int i = 0; i < 20; ++i) {
        digest.sha1[i] = out[4 + i];
    }
    digest.valid = true;
    return digest;
}

// Nothing is kept for a thread here.
void endDigestThread() {}
