// d88info: shows what D88 files hold (their images, their tracks and
// sectors, anything odd about them), which disk of the set each image is,
// and what d88cut would get from it, file by file.
//
// Several files may be named; each is examined in the order given and the
// exit status is the worst of them: a file that cannot be opened is
// reported on standard error and the others are still examined.
#include "info/d88info_main.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "console/console.h"
#include "image/d88_image.h"
#include "info/describe.h"
#include "info/json_report.h"
#include "info/report.h"
#include "info/set_summary.h"
#include "info/svg_report.h"
#include "info/text_report.h"

namespace {

using cli::Argument;
using cli::kExitRefused;  // a usage error, or a file that cannot be opened
using cli::kExitSuccess;
using cli::kExitWriteFailed;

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
    cli::writeOut(text);
    if (consoleOutputError() != 0) {
        throw OutputLost{};
    }
}

std::string usageLine(const std::string& program) {
    return "Usage: " + program + " [--json | --svg] [--sectors] [--sums] FILE...\n";
}

// Opens one named file; on failure writes why on standard error.
bool openFile(D88Image& image, const std::string& program, const Argument& file) {
    OpenFailure why;
    const bool opened = cli::openImage(image, file, &why);
    if (!opened) {
        cli::complain(program,
                      "cannot open " + readablePath(file.text) + ": " + openFailureText(why));
    }
    return opened;
}

int examine(const std::string& program, const std::vector<Argument>& arguments,
            std::int64_t copyLimit) {
    Options options;
    bool optionsEnded = false;
    for (const Argument& argument : arguments) {
        const std::string& text = argument.text;
        if (cli::isOperand(text, optionsEnded)) {
            options.files.push_back(&argument);
        } else if (cli::answered(text, usageLine(program), kHelp, "d88info")) {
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
            return cli::usageError(program, "unknown option " + readablePath(text),
                                   usageLine(program));
        }
    }
    // A picture is one document of one file, and not JSON.
    const char* misuse = options.svg && options.json ? "--svg and --json do not go together"
                         : options.svg && options.files.size() > 1 ? "--svg takes one file"
                                                                   : nullptr;
    if (misuse != nullptr) {
        return cli::usageError(program, misuse, usageLine(program));
    }
    if (options.files.empty()) {
        return cli::usageError(program, "", usageLine(program));
    }

    int status = kExitSuccess;
    // One reader for all files, each open closing the one before; on the
    // heap, as its block buffer is large for a stack.
    const std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
    image->setCopyLimit(copyLimit);
    // Each file's report goes out in pieces as it is made: an image as soon
    // as it is examined; only the set summary, a few numbers an image, is
    // kept to the end.
    const ReportSink sink = [](const std::string& piece) { writeOut(piece); };
    std::unique_ptr<ReportWriter> writer;
    if (options.svg) {
        writer = std::make_unique<SvgReportWriter>(sink);
    } else if (options.json) {
        writer = std::make_unique<JsonReportWriter>(options.report, sink);
    } else {
        writer = std::make_unique<TextReportWriter>(options.report, sink);
    }
    // The checksums cost more than the rest of a disk's report: computed
    // only for an output that shows them (the map shows none), and the
    // records kept only for one that lists them.
    ExamineOptions examineOptions;
    examineOptions.digests = !options.svg && (options.json || options.report.sums);
    examineOptions.records = !options.svg && options.report.sectors;
    SetSummary set = emptySet();
    for (const Argument* file : options.files) {
        if (!openFile(*image, program, *file)) {
            status = kExitRefused;
            continue;
        }
        // The size the reader reads: for a pipe that of its copy.
        examineFile(*image, file->text, image->fileSize(), examineOptions, *writer, set);
    }
    writer->end(set);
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
        status = kExitWriteFailed;  // cli::finish says why
    }
    // Standard output is d88info's one output: a report it could not take
    // makes the run a failed one, whatever else happened.
    return cli::finish("d88info", status);
}

// Windows hands the command line over in UTF-16: every path is opened as it
// came, so that a name outside the system's ANSI code page still opens, and
// shown as UTF-8 like the rest of the report (cli.h).
template <typename Char>
int runMain(int argc, Char** argv, std::int64_t copyLimit) {
    cli::endRunOutOfMemory("d88info");
    cli::start();
    return run(cli::programName(argc, argv, "d88info"), cli::argumentsOf(argc, argv), copyLimit);
}

}  // namespace

int d88infoMain(int argc, char** argv, std::int64_t copyLimit) {
    return runMain(argc, argv, copyLimit);
}

#if defined(_WIN32)
int d88infoMain(int argc, wchar_t** argv, std::int64_t copyLimit) {
    return runMain(argc, argv, copyLimit);
}
#endif
