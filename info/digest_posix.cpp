// The checksums through zlib (CRC-32) and OpenSSL's libcrypto (SHA-1).
#include "digest.h"

#include <openssl/evp.h>

namespace {

// OpenSSL 3 looks the implementation up by name for every EVP_sha1() digest
// it starts, which costs more than hashing a file of d88cut; fetched once
// here, with one context, for the whole run. Both stay until the process
// ends.
struct Sha1 {
    EVP_MD* method = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
};

}  // namespace

FileDigest computeDigest(const std::uint8_t* data, std::size_t size) {
    static const Sha1 sha1;
    FileDigest digest;
    digest.crc32 = zlibCrc32(data, size);

    unsigned int length = 0;
    digest.valid = sha1.method != nullptr && sha1.context != nullptr &&
                   EVP_DigestInit_ex2(sha1.context, sha1.method, nullptr) == 1 &&
                   EVP_DigestUpdate(sha1.context, data, size) == 1 &&
                   EVP_DigestFinal_ex(sha1.context, digest.sha1, &length) == 1 &&
                   length == sizeof digest.sha1;
    return digest;
}
