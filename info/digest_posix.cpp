// The checksums through zlib (CRC-32) and OpenSSL's libcrypto (SHA-1).
#include "info/digest.h"

#include <openssl/evp.h>

namespace {

// OpenSSL 3 looks the implementation up by name for every EVP_sha1() digest
// it starts, which costs more than hashing a file of d88cut; fetched once
// here, with one context, for the whole run. Both stay until the process
// ends.
// In a library context of its own, whose making says when it failed: the
// default one, made on first use, is left without its lock where memory is
// refused, and a fetch from it then crashes instead of failing. Nor does
// the system's OpenSSL configuration reach this one.
struct Sha1 {
    OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
    EVP_MD* method = library != nullptr ? EVP_MD_fetch(library, "SHA1", nullptr) : nullptr;
    EVP_MD_CTX* context = method != nullptr ? EVP_MD_CTX_new() : nullptr;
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
