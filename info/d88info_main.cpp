// d88info: shows what D88 files hold (their images, their tracks and
// sectors, anything odd about them), which disk of the set each image is,
// and what d88cut would get from it, file by file.
//
// Several files may be named; each is examined in the order given and the
// exit status is the worst of them: a file that cannot be opened is
// reported on standard error and the others are still examined.
#include "d88info_main.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "d88_image.h"
#include "describe.h"
#include "json_report.h"
#include "report.h"
#include "set_summary.h"
#include "svg_report.h"
#include "text_report.h"
#include "windows_api.h"

#ifndef D88INFO_VERSION
#define D88INFO_VERSION "unknown"
#endif

namespace {

// In order of severity: the exit status of a run is the highest one met.
constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 1;  // also: a file that cannot be opened
constexpr int kExitWriteFailed = 2;

const char kHelp[] =
    "Shows what D88 disk-image files hold and what d88cut would get from them.\n"
    "\n"
    "For every image: its number, offset and name, write protection, media type,\n"
    "disk size against the bytes the file holds, the tracks present, sectors per\n"
    "track and sector sizes, anything odd about its tracks and sectors, which disk\n"
    "of the set it is and, for disks A, B and C, what d88cut gets for each file.\n"
    "Several files are examined in the order given.\n"
    "\n"
    "  --json      one JSON document instead of the table\n"
    "  --svg       a sector map of every image as one SVG picture instead\n"
    "              (of one file)\n"
    "  --sectors   also list every track's sectors: C H R N, data size, flags\n"
    "  --sums      add the CRC-32 and SHA-1 of every file d88cut would write\n"
    "              (the JSON always carries them)\n"
    "  -h, --help  show this text\n"
    "  --version   show the version\n"
    "  --          end of the options: every later argument is a file\n"
    "\n"
    "Exit status: 0 when every file was read, 1 for a usage error or when a file\n"
    "cannot be opened (the others are still examined), 2 when standard output\n"
    "cannot be written or memory runs out.\n";

// One command-line argument: its text, for options and for showing the path
// in the report and in messages, and what opens it. On Windows the text is
// the UTF-16 argument made UTF-8 and the file is opened by the UTF-16 path
// itself; elsewhere the text is the argument's bytes as given, which open
// the file.
struct Argument {
    std::string text;
#if defined(_WIN32)
    const wchar_t* wide = nullptr;
#endif
};

struct Options {
    bool json = false;
    bool svg = false;
    ReportOptions report;
    std::vector<const Argument*> files;
};

// Everything d88info writes is UTF-8 text, through the console layer: on a
// console it is shown as the console can show it, redirected it goes out as
// those bytes.
// Thrown at the first write of standard output that fails (a full disk, a
// closed descriptor, a pipe whose reader has gone): the report stops
// there, however much of it is left, and the run ends with status 2.
struct OutputLost {};

void writeOut(const std::string& text) {
    consoleWriteBytes(ConsoleStream::out, text.data(), text.size(), TextEncoding::utf8);
    if (consoleOutputError() != 0) {
        throw OutputLost{};
    }
}

void writeErr(const std::string& text) {
    consoleWriteBytes(ConsoleStream::err, text.data(), text.size(), TextEncoding::utf8);
}

std::string usageLine(const std::string& program) {
    return "Usage: " + program + " [--json | --svg] [--sectors] [--sums] FILE...\n";
}

// Opens one named file; on failure writes why on standard error.
bool openFile(D88Image& image, const std::string& program, const Argument& file) {
    OpenFailure why;
#if defined(_WIN32)
    const bool opened = image.openWide(file.wide, &why);
#else
    const bool opened = image.open(file.text.c_str(), &why);
#endif
    if (!opened) {
        writeErr(program + ": cannot open " + readablePath(file.text) + ": " +
                 openFailureText(why) + "\n");
    }
    return opened;
}

// Standard output is d88info's one output: a report it could not take makes
// the run a failed one, whatever else happened.
int finish(int status) {
    const int error = consoleCloseOutput();
    if (error != 0) {
        writeErr(std::string("d88info: cannot write standard output: ") + std::strerror(error) +
                 "\n");
        return kExitWriteFailed;
    }
    return status;
}

int examine(const std::string& program, const std::vector<Argument>& arguments,
            std::int64_t copyLimit) {
    Options options;
    bool optionsEnded = false;
    for (const Argument& argument : arguments) {
        const std::string& text = argument.text;
        if (optionsEnded || text.size() < 2 || text[0] != '-') {
            options.files.push_back(&argument);
        } else if (text == "--help" || text == "-h") {
            writeOut(usageLine(program));
            writeOut(kHelp);
            return kExitSuccess;
        } else if (text == "--version") {
            writeOut("d88info " D88INFO_VERSION "\n");
            return kExitSuccess;
        } else if (text == "--json") {
            options.json = true;
        } else if (text == "--svg") {
            options.svg = true;
        } else if (text == "--sectors") {
            options.report.sectors = true;
        } else if (text == "--sums") {
            options.report.sums = true;
        } else if (text == "--") {
            optionsEnded = true;
        } else {
            writeErr(program + ": unknown option " + readablePath(text) + "\n" +
                     usageLine(program));
            return kExitUsage;
        }
    }
    // A picture is one document of one file, and not JSON.
    const char* misuse = options.svg && options.json ? "--svg and --json do not go together"
                         : options.svg && options.files.size() > 1 ? "--svg takes one file"
                                                                   : nullptr;
    if (misuse != nullptr) {
        writeErr(program + ": " + misuse + "\n" + usageLine(program));
        return kExitUsage;
    }
    if (options.files.empty()) {
        writeErr(usageLine(program));
        return kExitUsage;
    }

    int status = kExitSuccess;
    // One reader for all files, each open closing the one before; on the
    // heap, as its block buffer is large for a stack.
    const std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
    image->setCopyLimit(copyLimit);
    if (options.svg) {
        if (!openFile(*image, program, *options.files.front())) {
            return kExitUsage;
        }
        ExamineOptions examineOptions;
        examineOptions.digests = false;  // the map shows none
        writeOut(formatSvg(
            examineFile(*image, options.files.front()->text, image->fileSize(), examineOptions)));
        return status;
    }
    // Each file's report goes out in pieces as it is made, and is dropped
    // before the next file is examined; only the set summary, a few numbers
    // an image, is kept to the end.
    const ReportSink sink = [](const std::string& piece) { writeOut(piece); };
    JsonReportWriter json(options.report, sink);
    SetSummary set = emptySet();
    // The checksums cost more than the rest of a disk's report: computed
    // only for an output that shows them, and the records kept only for one
    // that lists them.
    ExamineOptions examineOptions;
    examineOptions.digests = options.json || options.report.sums;
    examineOptions.records = options.report.sectors;
    for (const Argument* file : options.files) {
        if (!openFile(*image, program, *file)) {
            status = kExitUsage;
            continue;
        }
        // The size the reader reads: for a pipe that of its copy.
        const FileReport report =
            examineFile(*image, file->text, image->fileSize(), examineOptions);
        if (options.json) {
            if (set.files == 0) {
                json.begin();
            }
            json.file(report);
        } else {
            writeTextFile(report, options.report, set.files == 0, sink);
        }
        addToSet(set, report);
    }
    // Nothing at all when no file opened.
    if (options.json && set.files > 0) {
        json.end(set);
    } else if (set.files > 0) {
        writeTextSet(set, sink);
    }
    return status;
}

// The program's name, as it was invoked, goes into messages like a path:
// with control bytes and invalid sequences as \xHH.
int run(const std::string& invokedAs, const std::vector<Argument>& arguments,
        std::int64_t copyLimit) {
    int status = kExitSuccess;
    try {
        status = examine(readablePath(invokedAs), arguments, copyLimit);
    } catch (const OutputLost&) {
        status = kExitWriteFailed;  // finish says why
    } catch (const std::bad_alloc&) {
        // What the report held is given back by now; the message itself
        // needs no memory.
        consoleWrite(ConsoleStream::err, "d88info: out of memory\n");
        status = kExitWriteFailed;
    }
    return finish(status);
}

}  // namespace

#if defined(_WIN32)

// The UTF-16 text Windows hands over, as UTF-8. A lone surrogate, which no
// UTF-8 can carry, becomes U+FFFD; the file is still opened by its own path.
std::string utf8Of(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return "";
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size) - 1);
    return text;
}

// Windows hands the command line over in UTF-16: every path is opened as it
// came, so that a name outside the system's ANSI code page still opens, and
// shown as UTF-8 like the rest of the report.
int d88infoMain(int argc, wchar_t** argv, std::int64_t copyLimit) {
    consoleStart();
    const std::string name = argc > 0 && argv[0] != nullptr ? utf8Of(argv[0]) : "";
    const std::string program = name.empty() ? "d88info" : name;
    std::vector<Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        Argument argument;
        argument.text = utf8Of(argv[i]);
        argument.wide = argv[i];
        arguments.push_back(argument);
    }
    return run(program, arguments, copyLimit);
}

#else

int d88infoMain(int argc, char** argv, std::int64_t copyLimit) {
    consoleStart();
    // A reader of standard output that has gone away (`d88info x | head -1`)
    // is a failed write like any other: reported, with status 2, instead of
    // the program dying of the signal.
    std::signal(SIGPIPE, SIG_IGN);
    // An empty argument vector reaches some systems as one empty name.
    const std::string program =
        argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "d88info";
    std::vector<Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(Argument{argv[i]});
    }
    return run(program, arguments, copyLimit);
}

#endif
