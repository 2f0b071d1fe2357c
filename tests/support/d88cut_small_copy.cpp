// d88cut as shipped, but copying at most 1 MiB of input that cannot seek:
// the tests pass the copy limit with it.
#include <cstdint>

#include "cli/run.h"
#include "cut/d88cut_main.h"

int main(int argc, char** argv) { return cli::enter(argc, argv, runD88cut, std::int64_t{1} << 20); }
