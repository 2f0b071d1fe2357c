// SectorAddress: where the reader looks for a sector and the ID it must
// carry; part of the reader's interface (d88_image.h), in a header of its
// own for the small units that name sectors without reading them.
#pragma once

#include <cstdint>

// Where a sector is looked for (a slot of an image's track table)
// and the ID its header must carry. A value outside 0..255 in C, H, R or N
// matches no sector.
struct SectorAddress {
    std::int32_t track;
    std::int32_t c;
    std::int32_t h;
    std::int32_t r;
    std::int32_t n;  // size code: the sector holds 128 << n bytes
};
