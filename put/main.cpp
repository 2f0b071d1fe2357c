// d88put: puts edited files back into a D88 disk-image file, into the
// sectors d88cut took them from (put/put_command.h).
#include "cli/run.h"
#include "put/put_command.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) { return cli::enter(argc, argv, runD88put); }
#else
int main(int argc, char** argv) { return cli::enter(argc, argv, runD88put); }
#endif
