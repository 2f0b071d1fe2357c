// Looks up sector 2 of every track of every image of a D88 file once (the
// sector d88cut reads first), with the reader's walk memo in the mode given
// (automatic, always or off), and prints how many it found: for timing the
// memo's build on files whose walks d88cut itself would make few of.
//
// usage: walk_lookups FILE.d88 [automatic|always|off]
#include <cstdio>
#include <cstring>

#include "image/d88_image.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE.d88 [automatic|always|off]\n",
                     argc > 0 ? argv[0] : "walk_lookups");
        return 1;
    }
    const char* mode = argc == 3 ? argv[2] : "automatic";
    D88Image image;
    if (std::strcmp(mode, "always") == 0) {
        image.setWalkMemo(WalkMemoTrigger::always);
    } else if (std::strcmp(mode, "off") == 0) {
        image.setWalkMemo(WalkMemoTrigger::off);
    } else if (std::strcmp(mode, "automatic") != 0) {
        std::fprintf(stderr, "unknown mode %s\n", mode);
        return 1;
    }
    if (!image.open(argv[1])) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    long lookups = 0;
    long found = 0;
    for (int index = 0; index < image.imageCount(); ++index) {
        if (!image.selectImage(index)) {
            continue;
        }
        for (int track = 0; track < D88Image::kTrackSlots; ++track) {
            std::uint8_t sector[256];
            ++lookups;
            if (image.readRun({track, track >> 1, track & 1, 2, 1}, sector, 256) == 256) {
                ++found;
            }
        }
    }
    std::printf("%ld lookups, %ld found\n", lookups, found);
    return 0;
}
