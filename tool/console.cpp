/*
 * Sends plain or formatted messages to standard output or standard error, both through one write
 * routine.
 */
#include "console.h"

#include <cstdarg>
#include <cstdio>

void consoleWrite(ConsoleStream stream, const char* text) {
    if (stream == ConsoleStream::err) {
        // Keep the two streams in order on a shared console.
        std::fflush(stdout);
        std::fputs(text, stderr);
    } else {
        std::fputs(text, stdout);
    }
}

void consolePrint(ConsoleStream stream, const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    // Keeps at most 1023 bytes and always terminates them.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    consoleWrite(stream, line);
}
