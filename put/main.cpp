// d88put: puts edited files back into a D88 disk-image file, into the
// sectors d88cut took them from (put_command.h).

#include <string>
#include <vector>

#include "put_command.h"
#include "windows_api.h"

#if defined(_WIN32)

namespace {

// The UTF-16 text Windows hands over, as UTF-8. A lone surrogate, which no
// UTF-8 can carry, becomes U+FFFD; a file is still opened by its own path.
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::string name = argc > 0 && argv[0] != nullptr ? utf8Of(argv[0]) : "";
    std::vector<PutArgument> arguments;
    for (int i = 1; i < argc; ++i) {
        PutArgument argument;
        argument.text = utf8Of(argv[i]);
        argument.wide = argv[i];
        arguments.push_back(argument);
    }
    return runPut(name.empty() ? "d88put" : name, arguments);
}

#else

int main(int argc, char** argv) {
    // An empty argument vector reaches some systems as one empty name.
    const std::string program =
        argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "d88put";
    std::vector<PutArgument> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(PutArgument{argv[i]});
    }
    return runPut(program, arguments);
}

#endif
