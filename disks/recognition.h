// The first step of every image's road, shared by d88cut and every tool
// that reports on what d88cut would do: read and recognise the image's
// signature sector with the set's geometry.
#pragma once

#include <cstdint>

#include "disks/disk_layouts.h"
#include "image/d88_image.h"

struct Recognition {
    bool selected;                   // header.readable: false, the header could not be read
    std::int32_t delivered;          // what the signature read delivered: 0 or 256
    const DiskSignature* signature;  // nullptr: unrecognised
    ImageHeader header;              // the header it recognised
};

// d88cut's own step: selects image `index` in the reader, sets the set's
// geometry (kSetGeometry) and reads the signature sector into `sector`
// (kSignatureSectorBytes bytes) through the image selected, as d88cut then
// reads its files. The recognition holds the header selected. Nothing is
// printed.
Recognition recogniseImage(D88Image& image, int index, std::uint8_t* sector);

// The same recognition of a header the caller holds (D88Image::imageHeader),
// read through it with the set's geometry: the reader's current image and
// geometry stay as they were.
Recognition recogniseHeader(D88Image& image, const ImageHeader& header, std::uint8_t* sector);
