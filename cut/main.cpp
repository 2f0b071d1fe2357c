// d88cut: cuts the files of each disk of the set in a D88 file into the
// current directory (d88cut_main.cpp).
#include "cut/d88cut_main.h"
#include "image/block_input.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    return d88cutMain(argc, argv, BlockInput::kDefaultCopyLimit);
}
#else
int main(int argc, char** argv) { return d88cutMain(argc, argv, BlockInput::kDefaultCopyLimit); }
#endif
