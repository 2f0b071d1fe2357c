// d88info: shows what D88 files hold (d88info_main.cpp).
#include "image/block_input.h"
#include "info/d88info_main.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    return d88infoMain(argc, argv, BlockInput::kDefaultCopyLimit);
}
#else
int main(int argc, char** argv) { return d88infoMain(argc, argv, BlockInput::kDefaultCopyLimit); }
#endif
