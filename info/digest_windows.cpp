// The checksums through zlib (CRC-32, cross-built for MinGW) and the
// system's CNG (bcrypt) for SHA-1.
#include "info/digest.h"

#include "platform/windows_api.h"

#include <bcrypt.h>  // needs Windows' API first

namespace {

// Writes 20 bytes to `out`, which must have room for them. Each step runs only while `ok` holds,
// so the first failure skips the rest and goes on to the clean-up.
bool sha1(const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(
                  BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) &&
              BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // ULONG has 32 bits, so longer data goes in pieces of at most 0x40000000 bytes; with size 0
    // the loop is skipped and the hash of no data is finished.
    for (std::size_t done = 0; ok && done < size;) {
        const std::size_t piece = size - done < 0x40000000u ? size - done : 0x40000000u;
        ok = BCRYPT_SUCCESS(
            BCryptHashData(hash, const_cast<PUCHAR>(data + done), static_cast<ULONG>(piece), 0));
        done += piece;
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, out, 20, 0));
    // Handles still null were never opened; the hash goes before the provider it was created from.
    if (hash != nullptr) {
        BCryptDestroyHash(hash);
    }
    if (algorithm != nullptr) {
        BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    return ok;
}

}  // namespace

FileDigest computeDigest(const std::uint8_t* data, std::size_t size) {
    FileDigest digest;
    digest.crc32 = zlibCrc32(data, size);
    // `valid` follows the SHA-1 alone.
    digest.valid = sha1(data, size, digest.sha1);
    return digest;
}

// Nothing is kept for a thread here.
void endDigestThread() {}
