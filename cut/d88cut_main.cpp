// d88cut: recognises each disk of the set in a D88 file by the signature in
// sector 2 of its first track and cuts that disk's files into the current
// directory.
#include "cut/d88cut_main.h"

#include <csignal>
#include <cstring>
#include <cwchar>

#include "console/console.h"
#include "cut/cutter.h"
#include "image/d88_image.h"
#include "output/replace_file.h"
#include "platform/files.h"
#include "platform/windows_api.h"
#include "platform/wtf8.h"

namespace {

// Lives for the whole run; its destruction at exit closes the input file.
D88Image image;

constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 1;  // also: the file cannot be opened
constexpr int kExitWriteFailed = 2;

int usage(const char* program) {
    // In pieces: the program's name may be of any length.
    consoleWrite(ConsoleStream::err, "Usage: ");
    consoleWrite(ConsoleStream::err, program);
    consoleWrite(ConsoleStream::err, " [d88file]\n");
    return kExitUsage;
}

int openFailed(const OpenFailure& why) {
    // Input that cannot seek is copied first: where no folder took the
    // copy, that, and not the input, is what failed.
    for (int i = 0; why.noScratchFolder && i < why.scratch.count; ++i) {
        consoleWrite(ConsoleStream::err, "d88cut: cannot copy the input into ");
        consoleWrite(ConsoleStream::err, why.scratch.folders[i].folder);
        consoleWrite(ConsoleStream::err, ": ");
        consoleWrite(ConsoleStream::err, std::strerror(why.scratch.folders[i].error));
        consoleWrite(ConsoleStream::err, "\n");
    }
    // "The file cannot be opened."
    consoleWrite(ConsoleStream::err,
                 "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
                 "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n");
    return kExitUsage;
}

// Standard output is one of the program's outputs: lines it could not take
// make the run a failed one, like a file that could not be written.
int finish(int status) {
    const int error = consoleCloseOutput();
    if (error != 0) {
        consoleWrite(ConsoleStream::err, "d88cut: cannot write standard output: ");
        consoleWrite(ConsoleStream::err, std::strerror(error));
        consoleWrite(ConsoleStream::err, "\n");
        return kExitWriteFailed;
    }
    return status;
}

// Before anything is written, the copy of an input that cannot seek
// included: no write fault may end the run.
void start() {
    consoleStart();
#if !defined(_WIN32)
    // A reader of standard output that has gone away (`d88cut x | head -1`)
    // is a failed write like any other: reported, and the files are still
    // all cut, instead of the program dying part of the way through.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    prepareOutputFiles("d88cut");
}

int cutAll() { return finish(cutImages(image) ? kExitSuccess : kExitWriteFailed); }

}  // namespace

#if defined(_WIN32)

// Windows hands the command line over in UTF-16. The path opens whatever
// the system's ANSI code page; the program's name is shown in code page 932
// like every other message.
int d88cutMain(int argc, wchar_t** argv, std::int64_t copyLimit) {
    start();
    image.setCopyLimit(copyLimit);
    if (argc != 2) {
        char program[1024];
        const bool named =
            argc > 0 && argv[0] != nullptr && argv[0][0] != L'\0' &&
            WideCharToMultiByte(932, 0, argv[0], -1, program, sizeof program, nullptr, nullptr) > 0;
        return usage(named ? program : "d88cut");
    }
    // As WTF-8, the family's one form of a path (platform/files.h): three
    // bytes at most for each of a path's UTF-16 units.
    static char path[3 * kWidePathUnits];
    wtf8::fromUtf16(argv[1], std::wcslen(argv[1]), path, sizeof path);
    OpenFailure why;
    if (!image.open(path, &why)) {
        return openFailed(why);
    }
    return cutAll();
}

#else

int d88cutMain(int argc, char** argv, std::int64_t copyLimit) {
    start();
    image.setCopyLimit(copyLimit);
    if (argc != 2) {
        // An empty argument vector reaches some systems as one empty name.
        return usage(argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "d88cut");
    }
    OpenFailure why;
    if (!image.open(argv[1], &why)) {
        return openFailed(why);
    }
    return cutAll();
}

#endif
