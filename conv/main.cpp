// d88conv: converts raw 2D dumps to D88 files and D88 files of 2D disks to
// raw dumps, losing nothing (conv_command.h).

#include <string>
#include <vector>

#include "conv_command.h"
#include "windows_api.h"

#if defined(_WIN32)

// Windows hands the command line over in UTF-16; the run takes every path
// as UTF-8 and opens and writes it through the wide-character API, so that
// any name works whatever the code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    std::string program = "d88conv";
    for (int i = 0; i < argc; ++i) {
        std::string text;
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        if (size > 1) {
            text.resize(static_cast<std::size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &text[0], size, nullptr, nullptr);
            text.resize(static_cast<std::size_t>(size) - 1);
        }
        if (i == 0) {
            program = text.empty() ? program : text;
        } else {
            arguments.push_back(text);
        }
    }
    return convMain(program, arguments);
}

#else

int main(int argc, char** argv) {
    // An empty argument vector reaches some systems as one empty name.
    const std::string program =
        argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "d88conv";
    return convMain(program, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

#endif
