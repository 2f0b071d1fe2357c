// d88cut as shipped, but copying at most 1 MiB of input that cannot seek:
// the tests pass the copy limit with it.
#include <cstdint>

#include "cut/d88cut_main.h"

int main(int argc, char** argv) { return d88cutMain(argc, argv, std::int64_t{1} << 20); }
