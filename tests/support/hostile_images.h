// Damaged and hand-edited D88 files, made with the fixture builder: the
// seed corpus of the fuzz target and the cases of the hostile-input tests.
// Each is a complete disk of the set or such a disk with one kind of damage
// that turns up in dumps found in the wild.
#pragma once

#include <string>
#include <vector>

#include "d88_builder.h"

struct NamedImage {
    std::string name;  // a short file-name-safe description
    Bytes file;
};

std::vector<NamedImage> hostileImages();
