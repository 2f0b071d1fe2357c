// Where the programs' text goes: standard output and standard error.
//
// Text comes in one of two encodings: code page 932 (Shift-JIS; d88cut's
// messages, ASCII or Japanese) or UTF-8 (d88info's report). It is handed
// over as bytes and may be of any length.
//
// A stream redirected to a file or a pipe receives those bytes unchanged.
// A stream that is an interactive console gets the text in the form that
// console can show: on Windows through the console's wide-character output,
// whatever its code page (code page 932 and UTF-8 alike); on POSIX, when
// the terminal's locale (LC_ALL, LC_CTYPE or LANG, the first one set) names
// UTF-8, code page 932 text is converted to UTF-8 and UTF-8 text passes
// through. Every other terminal gets the bytes unchanged.
//
// Lost output is never success. Every write of standard output is checked,
// and the first failure's error number is kept; consoleCloseOutput, called
// once as the program ends, flushes and closes standard output and returns
// it, so that the program can say so and exit with a failure status. The
// layer itself writes no complaint. Standard error is written the same way
// but not tracked: where it is lost there is no one left to tell but the
// exit status.
//
// No heap allocation, no exceptions: d88cut uses this layer.
#pragma once

#include <cstddef>

enum class ConsoleStream { out, err };

enum class TextEncoding {
    cp932,  // Shift-JIS as Windows code page 932; ASCII is a part of it
    utf8,
};

// Called first thing in main, before any file is opened. On POSIX a
// standard stream that was closed when the program started (`>&-`) is
// given a descriptor that refuses every write (EBADF, as a closed one
// would), so that no file the program opens can take its number and
// receive its text. Elsewhere it does nothing.
void consoleStart();

// Writes `size` bytes of text in `encoding`. A code page 932 text is never
// cut inside a two-byte character on its way to a console, nor a UTF-8 one
// inside a sequence.
void consoleWriteBytes(ConsoleStream stream, const char* data, std::size_t size,
                       TextEncoding encoding);

// Writes a zero-terminated code page 932 text.
void consoleWrite(ConsoleStream stream, const char* text);

// Formats like printf and writes the result as code page 932 text. The
// result is formatted into a line of 1024 bytes, and longer text is cut:
// write text of unknown length (a path, a program name) with consoleWrite
// or consoleWriteBytes instead.
void consolePrint(ConsoleStream stream, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The error number of the first failed write of standard output so far
// (EIO where the system gave none); 0 while every write went through.
int consoleOutputError();

// Flushes and closes standard output, and returns the error number of the
// first failed write of it (at any write, the flush or the close), or 0.
// Standard output takes no text after this; what is still written to it
// fails with EBADF. Call it once, as the last use of standard output.
int consoleCloseOutput();

// True when a locale name such as "ja_JP.UTF-8", "C.utf8" or "UTF-8" names
// the UTF-8 character set. Exposed for tests.
bool localeNamesUtf8(const char* locale);
