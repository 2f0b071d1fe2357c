// d88cut: cuts the files of each disk of the set in a D88 file into the
// current directory (cut/d88cut_main.h).
#include "cli/run.h"
#include "cut/d88cut_main.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) { return cli::enter(argc, argv, runD88cut); }
#else
int main(int argc, char** argv) { return cli::enter(argc, argv, runD88cut); }
#endif
