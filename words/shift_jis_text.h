// Shift-JIS (code page 932) text of any length, such as a disk's name, as
// UTF-8: through the platform's converter (Windows' code page 932, iconv
// elsewhere) where there is one, else through the built-in table of
// cp932.h, which covers the kana and the characters of d88cut's messages.
// Unlike the console layer this allocates; d88cut does not use it.
#pragma once

#include <string>

// A name's Shift-JIS bytes as UTF-8 text; false, with `text` untouched,
// where the bytes are not valid CP932, hold a control character, or hold a
// character that no converter available here knows.
bool decodeShiftJis(const std::string& bytes, std::string& text);
