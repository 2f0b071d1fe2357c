#include "console/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cp932.h"

#if defined(_WIN32)
#include "platform/windows_api.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// How one stream shows text; decided at its first message.
enum class Sink { undecided, bytes, utf8, windowsConsole };

Sink sinks[2] = {Sink::undecided, Sink::undecided};

// The first failure of standard output, and whether it has been closed.
int outputError = 0;
bool outputClosed = false;

std::FILE* fileOf(ConsoleStream stream) { return stream == ConsoleStream::err ? stderr : stdout; }

// Notes a failed write of `stream` with the reason the system left in
// errno. Only standard output's first failure is kept.
void noteFailure(ConsoleStream stream) {
    if (stream == ConsoleStream::out && outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
}

bool writeFile(ConsoleStream stream, const char* data, std::size_t size) {
    if (size == 0) {
        return true;
    }
    errno = 0;
    if (std::fwrite(data, 1, size, fileOf(stream)) != size) {
        noteFailure(stream);
        return false;
    }
    return true;
}

bool flushOutput() {
    if (outputClosed) {
        return true;
    }
    errno = 0;
    if (std::fflush(stdout) != 0) {
        noteFailure(ConsoleStream::out);
        return false;
    }
    return true;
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

bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u; }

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

constexpr std::size_t kChunkBytes = 256;

// The length of the next chunk of at most kChunkBytes - 1 bytes that ends
// on a character boundary.
std::size_t chunkLength(const char* data, std::size_t size, TextEncoding encoding) {
    if (encoding == TextEncoding::utf8) {
        std::size_t length = size < kChunkBytes - 1 ? size : kChunkBytes - 1;
        // Back off over up to three continuation bytes to the start of the
        // sequence they belong to; a longer run is no sequence at all.
        std::size_t backed = 0;
        while (length < size && backed < 3 && length > 1 && isUtf8Continuation(data[length])) {
            --length;
            ++backed;
        }
        if (length < size && isUtf8Continuation(data[length])) {
            length += backed;
        }
        return length;
    }
    std::size_t length = 0;
    while (length < size && length < kChunkBytes - 2) {
        const bool pair =
            isCp932LeadByte(static_cast<unsigned char>(data[length])) && length + 1 < size;
        length += pair ? 2u : 1u;
    }
    return length;
}

// The console is handed UTF-16, converted by the system (UTF-8, or code
// page 932 where it is installed, else by the tool's own table), so that
// the Japanese lines read right whatever code page the console is set to.
// Returns how many bytes the console took: `size` once it took all.
std::size_t writeWindowsConsole(ConsoleStream stream, const char* data, std::size_t size,
                                TextEncoding encoding) {
    const HANDLE handle = handleOf(stream);
    // Each byte gives at most one UTF-16 unit (a four-byte sequence two).
    wchar_t wide[kChunkBytes];
    std::size_t taken = 0;
    while (taken < size) {
        const char* rest = data + taken;
        const std::size_t length = chunkLength(rest, size - taken, encoding);
        const UINT codePage = encoding == TextEncoding::utf8 ? CP_UTF8 : 932;
        int count = MultiByteToWideChar(codePage, 0, rest, static_cast<int>(length), wide,
                                        static_cast<int>(kChunkBytes));
        if (count <= 0) {
            if (encoding == TextEncoding::utf8) {
                return taken;
            }
            count = 0;
            for (std::size_t used = 0; used < length;) {
                int step = 1;
                wide[count++] =
                    static_cast<wchar_t>(decodeCp932(rest + used, length - used, &step));
                used += static_cast<std::size_t>(step);
            }
        }
        DWORD written = 0;
        if (WriteConsoleW(handle, wide, static_cast<DWORD>(count), &written, nullptr) == 0) {
            return taken;
        }
        taken += length;
    }
    return taken;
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

// Standard output's buffer, given to it before its first write: the C
// library would otherwise ask the system what the stream is (a status query,
// and a terminal check of its own) to choose one, after ours. Whole lines go
// out at once on a terminal; elsewhere d88cut's lines for 64 disks go out in
// one write.
char outputBuffer[16 * 1024];

Sink decideSink(ConsoleStream stream) {
    const bool terminal = isatty(fileno(fileOf(stream))) == 1;
    if (stream == ConsoleStream::out) {
        std::setvbuf(stdout, outputBuffer, terminal ? _IOLBF : _IOFBF, sizeof outputBuffer);
    }
    if (terminal && terminalWantsUtf8()) {
        return Sink::utf8;
    }
    return Sink::bytes;
}

// Code page 932 text to a UTF-8 terminal, converted in chunks.
void writeCp932AsUtf8(ConsoleStream stream, const char* data, std::size_t size) {
    char chunk[256];
    std::size_t used = 0;
    for (std::size_t taken = 0; taken < size;) {
        int step = 1;
        const std::uint32_t codePoint = decodeCp932(data + taken, size - taken, &step);
        taken += static_cast<std::size_t>(step);
        if (used + 3 > sizeof chunk) {
            if (!writeFile(stream, chunk, used)) {
                return;
            }
            used = 0;
        }
        used += static_cast<std::size_t>(encodeUtf8(codePoint, chunk + used));
    }
    writeFile(stream, chunk, used);
}

#endif

}  // namespace

bool localeNamesUtf8(const char* locale) {
    // language_TERRITORY.charset@modifier; macOS also sets the bare charset.
    const char* dot = std::strchr(locale, '.');
    const char* charset = dot != nullptr ? dot + 1 : locale;
    const char* at = std::strchr(charset, '@');
    const std::size_t length =
        at != nullptr ? static_cast<std::size_t>(at - charset) : std::strlen(charset);
    return equalsIgnoringCase(charset, length, "UTF-8") ||
           equalsIgnoringCase(charset, length, "UTF8");
}

void consoleStart() {
#if !defined(_WIN32)
    // In order, so that each open takes the lowest free number: the one
    // just found closed.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int reserved = ::open("/dev/null", O_RDONLY);
            if (reserved >= 0 && reserved != fd) {
                ::close(reserved);
            }
        }
    }
#endif
}

void consoleWriteBytes(ConsoleStream stream, const char* data, std::size_t size,
                       TextEncoding encoding) {
    if (stream == ConsoleStream::out && outputClosed) {
        if (size > 0 && outputError == 0) {
            outputError = EBADF;
        }
        return;
    }
    if (stream == ConsoleStream::err) {
        // Keep the two streams in order on a shared console.
        flushOutput();
    }
    Sink& sink = sinks[stream == ConsoleStream::err ? 1 : 0];
    if (sink == Sink::undecided) {
        sink = decideSink(stream);
    }
#if defined(_WIN32)
    if (sink == Sink::windowsConsole) {
        // What an earlier failed console write left in the buffer goes first.
        if (stream == ConsoleStream::err) {
            std::fflush(stderr);
        } else if (!flushOutput()) {
            return;
        }
        const std::size_t taken = writeWindowsConsole(stream, data, size, encoding);
        data += taken;
        size -= taken;
    }
#else
    if (sink == Sink::utf8 && encoding == TextEncoding::cp932) {
        writeCp932AsUtf8(stream, data, size);
        return;
    }
#endif
    writeFile(stream, data, size);
}

void consoleWrite(ConsoleStream stream, const char* text) {
    consoleWriteBytes(stream, text, std::strlen(text), TextEncoding::cp932);
}

void consolePrint(ConsoleStream stream, const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(length) < sizeof line
                                 ? static_cast<std::size_t>(length)
                                 : sizeof line - 1;
    consoleWriteBytes(stream, line, size, TextEncoding::cp932);
}

int consoleOutputError() { return outputError; }

int consoleCloseOutput() {
    if (outputClosed) {
        return outputError;
    }
    flushOutput();
    // A failure the stream met without telling a caller (a write the
    // library retried, say) still shows in its error indicator.
    if (std::ferror(stdout) != 0 && outputError == 0) {
        outputError = EIO;
    }
    errno = 0;
    // Some file systems report a failed write only when the file is closed.
    if (std::fclose(stdout) != 0) {
        noteFailure(ConsoleStream::out);
    }
    outputClosed = true;
    return outputError;
}
