// d88conv: converts raw 2D dumps to D88 files and D88 files of 2D disks to
// raw dumps, losing nothing (conv/conv_command.h).
#include "cli/run.h"
#include "conv/conv_command.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) { return cli::enter(argc, argv, runD88conv); }
#else
int main(int argc, char** argv) { return cli::enter(argc, argv, runD88conv); }
#endif
