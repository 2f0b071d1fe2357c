#include "disks/recognition.h"

Recognition recogniseImage(D88Image& image, int index, std::uint8_t* sector) {
    Recognition result = {false, 0, nullptr};
    if (!image.selectImage(index)) {
        return result;  // the file shrank after it was indexed
    }
    result.selected = true;
    // Every disk of the set numbers its sectors 1..16.
    image.setGeometry(1, 16);
    result.delivered = image.readRun(kSignatureSector, sector, kSignatureSectorBytes);
    result.signature = recognise(result.delivered, sector);
    return result;
}
