// d88info: shows what a D88 file holds (its images, their tracks and
// sectors, anything odd about them), which disk of the set each image is,
// and what d88cut would get from it, file by file.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "d88_image.h"
#include "json_report.h"
#include "report.h"
#include "text_report.h"

#ifndef D88INFO_VERSION
#define D88INFO_VERSION "unknown"
#endif

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 1;  // also: the file cannot be opened

const char kUsage[] = "Usage: %s [--json] [--sectors] FILE\n";

const char kHelp[] =
    "Shows what a D88 disk-image file holds and what d88cut would get from it.\n"
    "\n"
    "For every image: its number, offset and name, write protection, media type,\n"
    "disk size against the bytes the file holds, the tracks present, sectors per\n"
    "track and sector sizes, anything odd about its tracks and sectors, which disk\n"
    "of the set it is and, for disks A, B and C, what d88cut gets for each file.\n"
    "\n"
    "  --json      one JSON document instead of the table\n"
    "  --sectors   also list every track's sectors: C H R N, data size, flags\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 when the file was read, 1 for a usage error or a file that\n"
    "cannot be opened.\n";

D88Image image;

}  // namespace

int main(int argc, char** argv) {
    const char* program =
        argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "d88info";
    bool json = false;
    bool sectors = false;
    bool optionsEnded = false;
    const char* path = nullptr;
    int paths = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--help") {
            std::printf(kUsage, program);
            std::fputs(kHelp, stdout);
            return kExitSuccess;
        }
        if (!optionsEnded && argument == "--version") {
            std::printf("d88info %s\n", D88INFO_VERSION);
            return kExitSuccess;
        }
        if (!optionsEnded && argument == "--json") {
            json = true;
        } else if (!optionsEnded && argument == "--sectors") {
            sectors = true;
        } else if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", program, argument.c_str());
            std::fprintf(stderr, kUsage, program);
            return kExitUsage;
        } else {
            path = argv[i];
            ++paths;
        }
    }
    if (paths != 1) {
        std::fprintf(stderr, kUsage, program);
        return kExitUsage;
    }

    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", program, path, std::strerror(EISDIR));
        return kExitUsage;
    }
    errno = 0;
    if (!image.open(path)) {
        const int reason = errno;
        std::fprintf(stderr, "%s: cannot open %s: %s\n", program, path,
                     reason != 0 ? std::strerror(reason) : "cannot be opened");
        return kExitUsage;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    const std::int64_t fileBytes = error ? 0 : static_cast<std::int64_t>(size);

    const FileReport report = examineFile(image, path, fileBytes);
    const std::string text = json ? formatJson(report, sectors) : formatText(report, sectors);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitUsage;
}
