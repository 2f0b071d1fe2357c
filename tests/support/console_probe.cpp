// console_probe ENCODING FILE: writes the bytes of FILE to standard output
// through the console layer, as one text in ENCODING (cp932 or utf8), then
// closes standard output. Exits with 0, or with 3 and the error number that
// consoleCloseOutput gave on standard error. Lets the tests see what the
// layer does with text of any length on a terminal, a file or a full disk.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "console/console.h"

int main(int argc, char** argv) {
    consoleStart();
    if (argc != 3) {
        std::fputs("usage: console_probe cp932|utf8 FILE\n", stderr);
        return 1;
    }
    const TextEncoding encoding =
        std::strcmp(argv[1], "utf8") == 0 ? TextEncoding::utf8 : TextEncoding::cp932;
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    consoleWriteBytes(ConsoleStream::out, text.data(), text.size(), encoding);
    const int error = consoleCloseOutput();
    if (error != 0) {
        std::fprintf(stderr, "%d\n", error);
        return 3;
    }
    return 0;
}
