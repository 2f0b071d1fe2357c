// Writes the fuzz target's seed corpus: one file per hostile image, named
// after it, into the folder given.
#include <cstdio>
#include <string>

#include "hostile_images.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_seed_corpus");
        return 1;
    }
    for (const NamedImage& image : hostileImages()) {
        const std::string path = std::string(argv[1]) + "/" + image.name + ".d88";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        const bool ok = std::fwrite(image.file.data(), 1, image.file.size(), out) == image.file.size();
        if (std::fclose(out) != 0 || !ok) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
