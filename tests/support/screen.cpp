#include "tests/support/screen.h"

std::string readableScreen(const std::string& screen) {
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] == '\x1b' && i + 1 < screen.size()) {
            ++i;
            if (screen[i] == '[') {  // control sequence: up to its final byte
                const std::size_t start = i + 1;
                do {
                    ++i;
                } while (i < screen.size() && !(screen[i] >= 0x40 && screen[i] <= 0x7E));
                // Cursor forward over blank cells, as Wine draws a run of
                // blanks: the reader sees that many blanks.
                if (i < screen.size() && screen[i] == 'C') {
                    const std::string count = screen.substr(start, i - start);
                    text.append(count.empty() ? 1 : std::stoul(count), ' ');
                }
            } else if (screen[i] == ']') {  // operating system command: to BEL or ST
                while (i < screen.size() && screen[i] != '\a' &&
                       !(screen[i] == '\\' && screen[i - 1] == '\x1b')) {
                    ++i;
                }
            }
            continue;
        }
        if (screen[i] == '\r' && i + 1 < screen.size() && screen[i + 1] == '\n') {
            continue;
        }
        text += screen[i];
    }
    return text;
}
