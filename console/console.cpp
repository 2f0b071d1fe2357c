#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp932.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// How one stream shows text; decided at its first message.
enum class Sink { undecided, bytes, utf8, windowsConsole };

Sink sinks[2] = {Sink::undecided, Sink::undecided};

std::FILE* fileOf(ConsoleStream stream) {
    return stream == ConsoleStream::err ? stderr : stdout;
}

bool equalsIgnoringCase(const char* text, std::size_t length, const char* word) {
    if (std::strlen(word) != length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

#if defined(_WIN32)

HANDLE handleOf(ConsoleStream stream) {
    return GetStdHandle(stream == ConsoleStream::err ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

Sink decideSink(ConsoleStream stream) {
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    // Only a console handle has a console mode; a file or a pipe fails here.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0) {
        return Sink::windowsConsole;
    }
    return Sink::bytes;
}

// The console is handed UTF-16, converted from code page 932 by the system
// where it can, else by the tool's own table, so that the Japanese lines read
// right whatever code page the console is set to. Returns the part of the
// text the console did not take: "" once it took all.
const char* writeWindowsConsole(ConsoleStream stream, const char* text) {
    const HANDLE handle = handleOf(stream);
    constexpr int kChunkBytes = 256;
    wchar_t wide[kChunkBytes];
    const char* rest = text;
    while (*rest != '\0') {
        // Cut the text into chunks without splitting a two-byte character.
        int length = 0;
        while (rest[length] != '\0' && length < kChunkBytes - 1) {
            length += isCp932LeadByte(static_cast<unsigned char>(rest[length])) &&
                              rest[length + 1] != '\0'
                          ? 2
                          : 1;
        }
        int count = MultiByteToWideChar(932, 0, rest, length, wide, kChunkBytes);
        if (count <= 0) {
            count = 0;
            for (int used = 0; used < length;) {
                int taken = 1;
                wide[count++] = static_cast<wchar_t>(decodeCp932(rest + used, &taken));
                used += taken;
            }
        }
        DWORD written = 0;
        if (WriteConsoleW(handle, wide, static_cast<DWORD>(count), &written, nullptr) == 0) {
            return rest;
        }
        rest += length;
    }
    return rest;
}

#else

// The locale variables in the order POSIX gives them precedence. They are
// read as names rather than through setlocale, so that a UTF-8 terminal is
// recognised even where that locale is not installed.
bool terminalWantsUtf8() {
    static const char* const kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : kVariables) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return localeNamesUtf8(value);
        }
    }
    return false;
}

Sink decideSink(ConsoleStream stream) {
    if (isatty(fileno(fileOf(stream))) == 1 && terminalWantsUtf8()) {
        return Sink::utf8;
    }
    return Sink::bytes;
}

void writeUtf8(std::FILE* file, const char* text) {
    char chunk[256];
    std::size_t used = 0;
    for (const char* rest = text; *rest != '\0';) {
        int taken = 1;
        const std::uint32_t codePoint = decodeCp932(rest, &taken);
        rest += taken;
        if (used + 3 > sizeof chunk) {
            std::fwrite(chunk, 1, used, file);
            used = 0;
        }
        used += static_cast<std::size_t>(encodeUtf8(codePoint, chunk + used));
    }
    std::fwrite(chunk, 1, used, file);
}

#endif

}  // namespace

bool localeNamesUtf8(const char* locale) {
    // language_TERRITORY.charset@modifier; macOS also sets the bare charset.
    const char* dot = std::strchr(locale, '.');
    const char* charset = dot != nullptr ? dot + 1 : locale;
    const char* at = std::strchr(charset, '@');
    const std::size_t length = at != nullptr ? static_cast<std::size_t>(at - charset)
                                             : std::strlen(charset);
    return equalsIgnoringCase(charset, length, "UTF-8") ||
           equalsIgnoringCase(charset, length, "UTF8");
}

void consoleWrite(ConsoleStream stream, const char* text) {
    if (stream == ConsoleStream::err) {
        // Keep the two streams in order on a shared console.
        std::fflush(stdout);
    }
    Sink& sink = sinks[stream == ConsoleStream::err ? 1 : 0];
    if (sink == Sink::undecided) {
        sink = decideSink(stream);
    }
    std::FILE* file = fileOf(stream);
#if defined(_WIN32)
    if (sink == Sink::windowsConsole) {
        std::fflush(file);  // what an earlier failed write left there goes first
        text = writeWindowsConsole(stream, text);
    }
#else
    if (sink == Sink::utf8) {
        writeUtf8(file, text);
        return;
    }
#endif
    std::fputs(text, file);
}

void consolePrint(ConsoleStream stream, const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    consoleWrite(stream, line);
}
