// d88put: puts edited files back into a D88 disk-image file, into the
// sectors d88cut took them from (put_command.h).
#include "cli/cli.h"
#include "put/put_command.h"

#if defined(_WIN32)
// Windows hands the command line over in UTF-16 (cli.h).
int wmain(int argc, wchar_t** argv) {
    cli::endRunOutOfMemory("d88put");
    return runPut(cli::programName(argc, argv, "d88put"), cli::argumentsOf(argc, argv));
}
#else
int main(int argc, char** argv) {
    cli::endRunOutOfMemory("d88put");
    return runPut(cli::programName(argc, argv, "d88put"), cli::argumentsOf(argc, argv));
}
#endif
