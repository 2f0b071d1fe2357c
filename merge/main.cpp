// d88merge: merges copies of the set's disks into one sound disk each
// (merge/merge_command.h).
#include "cli/run.h"
#include "merge/merge_command.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) { return cli::enter(argc, argv, runD88merge); }
#else
int main(int argc, char** argv) { return cli::enter(argc, argv, runD88merge); }
#endif
