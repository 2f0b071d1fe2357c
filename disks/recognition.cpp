/*
 * Reads an image's signature sector into the caller's buffer and matches it against the set's
 * tags, either through the image it selects in the reader or through a header the caller holds.
 */
#include "disks/recognition.h"

Recognition recogniseImage(D88Image& image, int index, std::uint8_t* sector) {
    Recognition result = {false, 0, nullptr, ImageHeader{}};
    if (!image.selectImage(index)) {
        return result;  // the file shrank after it was indexed
    }
    result.selected = true;
    result.header = image.currentHeader();
    image.setGeometry(kSetGeometry.firstSector, kSetGeometry.lastSector);
    result.delivered = image.readRun(kSignatureSector, sector, kSignatureSectorBytes);
    // The delivered count goes along so that a short read is not matched against bytes already in
    // the buffer.
    result.signature = recognise(result.delivered, sector);
    return result;
}

Recognition recogniseHeader(D88Image& image, const ImageHeader& header, std::uint8_t* sector) {
    Recognition result = {false, 0, nullptr, header};
    if (!header.readable) {
        return result;
    }
    result.selected = true;
    result.delivered =
        image.readRun(header, kSetGeometry, kSignatureSector, sector, kSignatureSectorBytes);
    result.signature = recognise(result.delivered, sector);
    return result;
}
