// d88info's whole run, for its main function (info/main.cpp) and for test
// programs that run it with a smaller copy limit.
#pragma once

#include <cstdint>

// Runs d88info with main's arguments and returns its exit status. An input
// that cannot seek (a pipe) is copied up to `copyLimit` bytes (d88info's
// own: BlockInput::kDefaultCopyLimit, 2 GiB).
int d88infoMain(int argc, char** argv, std::int64_t copyLimit);
#if defined(_WIN32)
// The same with the UTF-16 arguments that Windows hands over.
int d88infoMain(int argc, wchar_t** argv, std::int64_t copyLimit);
#endif
