// Shift-JIS (code page 932) bytes of a UTF-8 text, converted by the C
// library's iconv, so that expected console bytes are written as readable
// Japanese in the tests and never copied from the program.
#pragma once

#include <string>

std::string shiftJis(const std::string& utf8);
