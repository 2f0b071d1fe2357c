// Writes the fuzz target's seed corpus: one file per hostile image, named
// after it, into the folder given.
#include <cstdio>
#include <string>

#include "fixtures/hostile_images.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_seed_corpus");
        return 1;
    }
    for (const NamedImage& image : hostileImages()) {
        const std::string path = std::string(argv[1]) + "/" + image.name + ".d88";
        if (!saveFile(path, image.file)) {
            return 1;
        }
    }
    return 0;
}
