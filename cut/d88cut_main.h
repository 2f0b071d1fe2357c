// d88cut's whole run, for its main function (cut/main.cpp) and for test
// programs that run it with a smaller copy limit.
#pragma once

#include <cstdint>

// Runs d88cut with main's arguments and returns its exit status. An input
// that cannot seek (a pipe) is copied up to `copyLimit` bytes (d88cut's own:
// BlockInput::kDefaultCopyLimit, 2 GiB).
int d88cutMain(int argc, char** argv, std::int64_t copyLimit);
#if defined(_WIN32)
// The same with the UTF-16 arguments that Windows hands over.
int d88cutMain(int argc, wchar_t** argv, std::int64_t copyLimit);
#endif
