// Windows' API, as every file of the project that calls it includes it:
// without the rarely used parts of <windows.h>, and without its min and max
// macros, which would break std::min and std::max. Includes nothing
// elsewhere.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
