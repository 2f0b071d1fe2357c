// Where the tool's messages go. Text is handed over as the bytes to show:
// ASCII, or Shift-JIS (code page 932) for the Japanese lines.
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
