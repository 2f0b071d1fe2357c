// The checksums through zlib (CRC-32) and OpenSSL's libcrypto (SHA-1).
#include "digest.h"

#include <openssl/evp.h>

FileDigest computeDigest(const std::uint8_t* data, std::size_t size) {
    FileDigest digest;
    digest.crc32 = zlibCrc32(data, size);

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
