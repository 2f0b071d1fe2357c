// Writing one output file without ever leaving half of it behind.
#pragma once

#include <cstddef>
#include <cstdint>

// Called once before the first file is written. A write the system refuses
// must fail as a write, never end the program: the signal a file-size
// limit raises (SIGXFSZ) is ignored, so that such a write fails with EFBIG
// and is reported like a full disk. And an interruption (SIGINT, SIGTERM,
// SIGHUP; on Windows SIGINT, SIGBREAK and SIGTERM) removes the temporary
// file being written before the program dies of that signal, as it would
// have without the handler; a signal that was ignored when the program
// started stays ignored.
void prepareOutputFiles();

// Writes `size` bytes as the file `name`, replacing a file of that name.
// The bytes go to a fresh temporary file beside it ("NAME.d88cut-" and 16
// random hexadecimal digits ".tmp", created exclusively, another name drawn
// when one is taken), which is renamed over `name` only once it is written
// and closed in full. A replaced regular file keeps its permission bits,
// and its owner and group where the process may set them; a new file gets
// the usual mode (0666 less the umask). On failure returns false with the
// system's reason in `reason`; the temporary is removed and an existing
// file called `name` is left as it was.
bool writeWholeFile(const char* name, const std::uint8_t* data, std::int32_t size, char* reason,
                    std::size_t reasonBytes);
