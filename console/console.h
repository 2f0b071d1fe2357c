// Where the tool's messages go. Text is handed over as the bytes to show:
// ASCII, or Shift-JIS (code page 932) for the Japanese lines.
//
// A stream redirected to a file or a pipe receives those bytes unchanged.
// A stream that is an interactive console gets the text in the form that
// console can show: on Windows through the console's wide-character output,
// whatever its code page; on POSIX, when the terminal's locale (LC_ALL,
// LC_CTYPE or LANG, the first one set) names UTF-8, as UTF-8. Every other
// terminal gets the Shift-JIS bytes.
#pragma once

enum class ConsoleStream { out, err };

// Writes a zero-terminated text to standard output or standard error.
void consoleWrite(ConsoleStream stream, const char* text);

// Formats like printf into a bounded line (longer text is cut) and writes it.
void consolePrint(ConsoleStream stream, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// True when a locale name such as "ja_JP.UTF-8", "C.utf8" or "UTF-8" names
// the UTF-8 character set. Exposed for tests.
bool localeNamesUtf8(const char* locale);
