// d88info as shipped, but copying at most 1 MiB of input that cannot seek:
// the tests pass the copy limit with it.
#include <cstdint>

#include "info/d88info_main.h"

int main(int argc, char** argv) { return d88infoMain(argc, argv, std::int64_t{1} << 20); }
