// The checksums through zlib (CRC-32) and OpenSSL's libcrypto (SHA-1).
#include "digest.h"

#include <openssl/evp.h>
#include <zlib.h>

FileDigest computeDigest(const std::uint8_t* data, std::size_t size) {
    FileDigest digest;
    // zlib takes a length of type uInt (32 bits); a file of d88cut is at
    // most 327,680 bytes, but feed it in pieces all the same.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t done = 0; done < size;) {
        const std::size_t piece = size - done < 0x40000000u ? size - done : 0x40000000u;
        crc = crc32(crc, data + done, static_cast<uInt>(piece));
        done += piece;
    }
    digest.crc32 = static_cast<std::uint32_t>(crc);

    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, data, size) == 1 &&
                    EVP_DigestFinal_ex(context, digest.sha1, &length) == 1 &&
                    length == sizeof digest.sha1;
    EVP_MD_CTX_free(context);
    digest.valid = ok;
    return digest;
}
