// CRC-32 through zlib, for both native digests.
#include <zlib.h>

#include "info/digest.h"

std::uint32_t zlibCrc32(const std::uint8_t* data, std::size_t size) {
    // zlib takes a length of type uInt (32 bits); a file of d88cut is at
    // most 327,680 bytes, but feed it in pieces all the same.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t done = 0; done < size;) {
        const std::size_t piece = size - done < 0x40000000u ? size - done : 0x40000000u;
        crc = crc32(crc, data + done, static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<std::uint32_t>(crc);
}
