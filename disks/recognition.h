// The first step of every image's road, shared by d88cut and every tool
// that reports on what d88cut would do: select the image, set the set's
// geometry and read and recognise its signature sector.
#pragma once

#include <cstdint>

#include "disks/disk_layouts.h"
#include "image/d88_image.h"

struct Recognition {
    bool selected;                   // false: the image's header could no longer be read
    std::int32_t delivered;          // what the signature read delivered: 0 or 256
    const DiskSignature* signature;  // nullptr: unrecognised
};

// Selects image `index`, sets the geometry (1, 16) that every disk of the
// set uses, and reads the signature sector into `sector`, which holds
// kSignatureSectorBytes bytes. Nothing is printed.
Recognition recogniseImage(D88Image& image, int index, std::uint8_t* sector);
