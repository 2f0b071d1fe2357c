#include "cli/run.h"

#include <csignal>
#include <cstring>

#include "console/console.h"
#include "output/replace_file.h"

#if defined(_WIN32)
#include <cwchar>

#include "platform/wtf8.h"
#endif

namespace cli {

namespace {

const char* runName = "";

}  // namespace

int enter(int argc, char** argv, Run run, std::int64_t copyLimit) {
    CommandLine line;
    // An empty argument vector reaches some systems as one empty name.
    if (argc > 0 && argv[0] != nullptr) {
        line.invokedAs = argv[0];
        line.count = argc - 1;
        line.arguments = argv + 1;
    }
    line.copyLimit = copyLimit;
    return run(line);
}

#if defined(_WIN32)

int enter(int argc, wchar_t** argv, Run run, std::int64_t copyLimit) {
    // Windows takes a command line of at most 32,767 UTF-16 units, so its
    // arguments as WTF-8 (three bytes a unit at most, and a terminator
    // each) fit here, without the heap.
    constexpr std::size_t kUnits = 32768;
    static char text[3 * kUnits + kUnits];
    static const char* arguments[kUnits];
    std::size_t used = 0;
    int count = 0;
    for (int i = 0; i < argc && argv[i] != nullptr && count < static_cast<int>(kUnits); ++i) {
        const std::size_t units = std::wcslen(argv[i]);
        const std::size_t length = wtf8::fromUtf16(argv[i], units, nullptr, 0);
        if (length + 1 > sizeof text - used) {
            break;  // not on Windows: the arguments that fit are the run's
        }
        wtf8::fromUtf16(argv[i], units, text + used, length + 1);
        arguments[count++] = text + used;
        used += length + 1;
    }
    CommandLine line;
    if (count > 0) {
        line.invokedAs = arguments[0];
        line.count = count - 1;
        line.arguments = arguments + 1;
    }
    line.copyLimit = copyLimit;
    return run(line);
}

#endif

void start(const char* name) {
    runName = name;
    consoleStart();
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);
#endif
    prepareOutputFiles(name);
}

const char* programName() { return runName; }

int finish(int status) {
    const int error = consoleCloseOutput();
    if (error == 0) {
        return status;
    }
    // In pieces, without formatting: this also ends a run that ran out of
    // memory, and d88cut's, which formats nothing on its way.
    consoleWrite(ConsoleStream::err, runName);
    consoleWrite(ConsoleStream::err, ": cannot write standard output: ");
    consoleWrite(ConsoleStream::err, std::strerror(error));
    consoleWrite(ConsoleStream::err, "\n");
    return kExitWriteFailed;
}

}  // namespace cli
