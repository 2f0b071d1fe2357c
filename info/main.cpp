// d88info: shows what D88 files hold (info/d88info_main.h).
#include "cli/run.h"
#include "info/d88info_main.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) { return cli::enter(argc, argv, runD88info); }
#else
int main(int argc, char** argv) { return cli::enter(argc, argv, runD88info); }
#endif
