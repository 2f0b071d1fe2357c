// The byte layout of a D88 file as the reader's own files see it: field
// offsets, and the little-endian integers assembled (and, for the programs
// that compose an image, written) byte by byte. Not part of the reader's
// interface.
#pragma once

#include <cstdint>

namespace d88format {

inline constexpr int kHeaderBytes = 0x2B0;  // the image header
inline constexpr int kTrackSlots = 164;
inline constexpr int kNameBytes = 16;

inline constexpr int kDiskNameOffset = 0x00;
inline constexpr int kWriteProtectOffset = 0x1A;
inline constexpr int kMediaOffset = 0x1B;
inline constexpr int kDiskSizeOffset = 0x1C;
inline constexpr int kTrackTableOffset = 0x20;
inline constexpr int kSectorHeaderBytes = 16;
inline constexpr int kSectorCountOffset = 0x04;
inline constexpr int kDensityOffset = 0x06;
inline constexpr int kDeletedOffset = 0x07;
inline constexpr int kStatusOffset = 0x08;
inline constexpr int kDataSizeOffset = 0x0E;
inline constexpr int kMaxSizeCode = 23;  // 128 << 24 no longer fits a positive int32

static_assert(kTrackTableOffset + kTrackSlots * 4 == kHeaderBytes,
              "the track table ends where the image header ends");
static_assert(kDiskNameOffset + kNameBytes <= kMediaOffset, "name precedes media byte");

inline std::uint32_t readLe16(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8);
}

// D88 keeps its 4-byte fields as signed 32-bit values: a field of 2^31 or
// more reads as negative and then fails every range test it meets.
inline std::int32_t readLe32(const std::uint8_t* bytes) {
    const std::uint32_t value =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                                : static_cast<std::int32_t>(value - 0x80000000u) - 0x7FFFFFFF - 1;
}

// The same fields written, byte by byte, whatever the host's order.
inline void writeLe16(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value & 0xFFu);
    bytes[1] = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
}

inline void writeLe32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
    }
}

}  // namespace d88format
