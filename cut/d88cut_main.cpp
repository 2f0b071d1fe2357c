// d88cut: recognises each disk of the set in a D88 file by the signature in
// sector 2 of its first track and cuts that disk's files into the current
// directory.
#include "cut/d88cut_main.h"

#include <cstring>

#include "console/console.h"
#include "cut/cutter.h"
#include "image/d88_image.h"

#if defined(_WIN32)
#include "platform/files.h"
#include "platform/windows_api.h"
#endif

namespace {

// Lives for the whole run; its destruction at exit closes the input file.
D88Image image;

constexpr int kExitUsage = 1;  // also: the file cannot be opened

// The program's name as the usage line shows it: as it was invoked, or
// d88cut where it came without one. On Windows in code page 932 like every
// other message, as far as it goes into it.
const char* shownName(const char* invokedAs) {
#if defined(_WIN32)
    static wchar_t wide[kWidePathUnits];
    static char name[1024];
    if (invokedAs[0] != '\0' && widePath(invokedAs, wide, kWidePathUnits) &&
        WideCharToMultiByte(932, 0, wide, -1, name, sizeof name, nullptr, nullptr) > 0) {
        return name;
    }
    return "d88cut";
#else
    return invokedAs[0] != '\0' ? invokedAs : "d88cut";
#endif
}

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

}  // namespace

int runD88cut(const cli::CommandLine& line) {
    // Before anything is written, the copy of an input that cannot seek
    // included: no write fault may end the run, and a reader of standard
    // output that has gone away (`d88cut x | head -1`) is a failed write
    // like any other, the files still all cut.
    cli::start("d88cut");
    image.setCopyLimit(line.copyLimit);
    if (line.count != 1) {
        return usage(shownName(line.invokedAs));
    }
    OpenFailure why;
    if (!image.open(line.arguments[0], &why)) {
        return openFailed(why);
    }
    // Standard output is one of the program's outputs: lines it could not
    // take make the run a failed one, like a file that could not be written.
    return cli::finish(cutImages(image) ? cli::kExitSuccess : cli::kExitWriteFailed);
}
