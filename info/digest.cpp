/*
 * Writes a digest's checksums as lower-case hex of fixed width, leading zeros kept (0x1f gives
 * "0000001f"), and an empty string for a digest that is not valid.
 */
#include "info/digest.h"

#include <cstdio>

std::string crc32Hex(const FileDigest& digest) {
    if (!digest.valid) {
        return "";
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(digest.crc32));
    return text;
}

std::string sha1Hex(const FileDigest& digest) {
    if (!digest.valid) {
        return "";
    }
    std::string text;
    for (const std::uint8_t byte : digest.sha1) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        text += pair;
    }
    return text;
}
