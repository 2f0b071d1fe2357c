// The checksums through zlib (CRC-32) and OpenSSL's libcrypto (SHA-1).
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "info/digest.h"

namespace {

// OpenSSL 3 looks the implementation up by name for every EVP_sha1() digest
// it starts, which costs more than hashing a file of d88cut; fetched once
// here for the whole run, and shared by the threads that hash (a fetched
// method may be). Both stay until the process ends.
// In a library context of its own, whose making says when it failed: the
// default one, made on first use, is left without its lock where memory is
// refused, and a fetch from it then crashes instead of failing. Nor does
// the system's OpenSSL configuration reach this one.
// Nor is anything of the library freed at exit (OPENSSL_INIT_NO_ATEXIT):
// the threads that hash end after the functions registered with atexit
// have run.
struct Sha1 {
    bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    OSSL_LIB_CTX* library = started ? OSSL_LIB_CTX_new() : nullptr;
    EVP_MD* method = library != nullptr ? EVP_MD_fetch(library, "SHA1", nullptr) : nullptr;
};

// A digest context is one thread's: each thread that hashes makes one on
// its first file, which it gives back before it ends (endDigestThread).
// (A plain pointer: a thread-local object with a destructor would have the
// C library take memory to register it, and end the process where memory
// is refused.)
thread_local EVP_MD_CTX* context = nullptr;

}  // namespace

void endDigestThread() {
    EVP_MD_CTX_free(context);
    context = nullptr;
}

FileDigest computeDigest(const std::uint8_t* data, std::size_t size) {
    static const Sha1 sha1;
    if (context == nullptr && sha1.method != nullptr) {
        context = EVP_MD_CTX_new();
    }
    FileDigest digest;
    digest.crc32 = zlibCrc32(data, size);

    unsigned int length = 0;
    digest.valid = context != nullptr && EVP_DigestInit_ex2(context, sha1.method, nullptr) == 1 &&
                   EVP_DigestUpdate(context, data, size) == 1 &&
                   EVP_DigestFinal_ex(context, digest.sha1, &length) == 1 &&
                   length == sizeof digest.sha1;
    return digest;
}
