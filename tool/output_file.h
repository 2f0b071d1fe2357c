// Writing one output file without ever leaving half of it behind.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes `size` bytes as the file `name`, replacing a file of that name.
// The bytes go to a fresh temporary file beside it, which is renamed over
// `name` only once it is written and closed in full. On failure returns
// false with the system's reason in `reason`; the temporary is removed and
// an existing file called `name` is left as it was.
bool writeWholeFile(const char* name, const std::uint8_t* data, std::int32_t size, char* reason,
                    std::size_t reasonBytes);
