// What a user reads on a terminal, from the bytes the terminal received.
#pragma once

#include <string>

// Wine's console draws through the terminal: it wraps each write in
// cursor hide and show sequences and ends lines with CR LF, and may set the
// window title, and it moves the cursor over a run of blanks instead of
// writing them. What the user reads is the text without the sequences, with
// the blanks.
std::string readableScreen(const std::string& screen);
