// d88info: shows what D88 files hold (their images, their tracks and
// sectors, anything odd about them), which disk of the set each image is,
// and what d88cut would get from it, file by file.
//
// Several files may be named; each is examined in the order given and the
// exit status is the worst of them: a file that cannot be opened is
// reported on standard error and the others are still examined.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "d88_image.h"
#include "json_report.h"
#include "report.h"
#include "svg_report.h"
#include "text_report.h"

#ifndef D88INFO_VERSION
#define D88INFO_VERSION "unknown"
#endif

namespace {

// In order of severity: the exit status of a run is the highest one met.
constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 1;  // also: a file that cannot be opened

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
    "  -h, --help  show this text\n"
    "  --version   show the version\n"
    "  --          end of the options: every later argument is a file\n"
    "\n"
    "Exit status: 0 when every file was read, 1 for a usage error or when a file\n"
    "cannot be opened (the others are still examined).\n";

// One command-line argument: its text, for options and for showing the path
// in the report and in messages, and what opens it.
struct Argument {
    std::string text;
};

struct Options {
    bool json = false;
    bool sectors = false;
    bool svg = false;
    std::vector<const Argument*> files;
};

void writeOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void writeErr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::string usageLine(const std::string& program) {
    return "Usage: " + program + " [--json | --svg] [--sectors] FILE...\n";
}

// Opens one named file; on failure writes why on standard error.
bool openFile(D88Image& image, const std::string& program, const Argument& file) {
    std::error_code error;
    if (std::filesystem::is_directory(file.text, error)) {
        writeErr(program + ": cannot open " + file.text + ": " + std::strerror(EISDIR) + "\n");
        return false;
    }
    errno = 0;
    if (!image.open(file.text.c_str())) {
        const int reason = errno;
        writeErr(program + ": cannot open " + file.text + ": " +
                 (reason != 0 ? std::strerror(reason) : "cannot be opened") + "\n");
        return false;
    }
    return true;
}

// The reports of every file that opened, as one text or one JSON document.
std::string formatReports(const std::vector<FileReport>& reports, const Options& options) {
    std::string out;
    if (options.svg) {
        return formatSvg(reports.front());
    }
    if (options.json) {
        if (options.files.size() == 1 && reports.size() == 1) {
            return formatJson(reports.front(), options.sectors);
        }
        out = "[";
        for (std::size_t i = 0; i < reports.size(); ++i) {
            out += (i == 0 ? "" : ",") + formatJson(reports[i], options.sectors);
        }
        return out + "]\n";
    }
    for (std::size_t i = 0; i < reports.size(); ++i) {
        out += (i == 0 ? "" : "\n") + formatText(reports[i], options.sectors);
    }
    return out;
}

int run(const std::string& program, const std::vector<Argument>& arguments) {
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
            options.sectors = true;
        } else if (text == "--") {
            optionsEnded = true;
        } else {
            writeErr(program + ": unknown option " + text + "\n" + usageLine(program));
            return kExitUsage;
        }
    }
    // A picture is one document of one file, and not JSON.
    if (options.files.empty() || (options.svg && (options.json || options.files.size() > 1))) {
        writeErr(usageLine(program));
        return kExitUsage;
    }

    int status = kExitSuccess;
    std::vector<FileReport> reports;
    // One reader for all files, each open closing the one before; on the
    // heap, as its block buffer is large for a stack.
    const std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
    for (const Argument* file : options.files) {
        if (!openFile(*image, program, *file)) {
            status = kExitUsage;
            continue;
        }
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file->text, error);
        const std::int64_t fileBytes = error ? 0 : static_cast<std::int64_t>(size);
        reports.push_back(examineFile(*image, file->text, fileBytes));
    }
    if (!reports.empty()) {
        writeOut(formatReports(reports, options));
    }
    if (std::fflush(stdout) != 0) {
        return kExitUsage;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // An empty argument vector reaches some systems as one empty name.
    const std::string program =
        argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "d88info";
    std::vector<Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(Argument{argv[i]});
    }
    return run(program, arguments);
}
