// The checksums of d88info's report in the page: computed by the two kept
// libraries the page's worker loads beside the module (crc-32 as the global
// CRC32, and hash-wasm's SHA-1, which the worker readies as the global
// function d88Sha1 before it starts the module, since hash-wasm makes its
// hasher asynchronously), called synchronously on the bytes in the
// module's memory. Natively the same figures come from zlib and OpenSSL
// (digest_posix.cpp); the browser test holds the two to each other.
#include <emscripten.h>

#include "info/digest.h"

namespace {

// Writes the CRC-32 (4 bytes, most significant first) and the SHA-1 (20
// bytes) of `size` bytes at `data` to `out`; 0 when the libraries are not
// loaded.
// (JavaScript, which clang-format would break.)
// clang-format off
EM_JS(int, pageDigest, (const std::uint8_t* data, std::size_t size, std::uint8_t* out), {
    if (typeof CRC32 === 'undefined' || typeof d88Sha1 === 'undefined') return 0;
    const bytes = HEAPU8.subarray(data, data + size);
    const crc = CRC32.buf(bytes) >>> 0;
    HEAPU8[out] = (crc >>> 24) & 255;
    HEAPU8[out + 1] = (crc >>> 16) & 255;
    HEAPU8[out + 2] = (crc >>> 8) & 255;
    HEAPU8[out + 3] = crc & 255;
    const digest = d88Sha1(bytes);
    for (let i = 0; i < 20; ++i) HEAPU8[out + 4 + i] = digest[i];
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
