// Checksums of the files d88cut writes, as lists of known-good dumps carry
// them: CRC-32 (the zip and PNG polynomial) and SHA-1. One small interface
// over a kept library per platform: zlib and OpenSSL's libcrypto on POSIX
// (digest_posix.cpp), zlib and the system's CNG (bcrypt) on Windows
// (digest_windows.cpp); a build for another platform (the browser page)
// supplies its own computeDigest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FileDigest {
    bool valid = false;  // false: not computed, or the library failed
    std::uint32_t crc32 = 0;
    std::uint8_t sha1[20] = {};
};

// Both checksums of `size` bytes at `data`; `valid` false when the
// library reports a failure.
FileDigest computeDigest(const std::uint8_t* data, std::size_t size);

// The CRC-32 through zlib (crc32_zlib.cpp), shared by the native digests.
std::uint32_t zlibCrc32(const std::uint8_t* data, std::size_t size);

// Lower-case hex: 8 digits of the CRC-32, 40 of the SHA-1 ("" when not
// valid).
std::string crc32Hex(const FileDigest& digest);
std::string sha1Hex(const FileDigest& digest);
