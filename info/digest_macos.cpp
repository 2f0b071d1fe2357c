// The checksums through the system's zlib (CRC-32) and CommonCrypto
// (SHA-1), both part of every Mac.
#include "info/digest.h"

#include <CommonCrypto/CommonDigest.h>

FileDigest computeDigest(const std::uint8_t* data, std::size_t size) {
    FileDigest digest;
    digest.crc32 = zlibCrc32(data, size);
    // CommonCrypto takes a length of 32 bits (CC_LONG): fed in pieces.
    CC_SHA1_CTX context;
    bool ok = CC_SHA1_Init(&context) == 1;
    for (std::size_t done = 0; ok && done < size;) {
        const std::size_t piece = size - done < 0x40000000u ? size - done : 0x40000000u;
        ok = CC_SHA1_Update(&context, data + done, static_cast<CC_LONG>(piece)) == 1;
        done += piece;
    }
    digest.valid = CC_SHA1_Final(digest.sha1, &context) == 1 && ok;
    return digest;
}

// CommonCrypto keeps nothing per thread that a thread must give back.
void endDigestThread() {}
