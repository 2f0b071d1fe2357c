# Cross-compiles d88cut for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix), linked statically so that d88cut.exe needs
# no DLL beyond those every Windows has:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DD88CUT_BUILD_TESTS=OFF -DD88CUT_BUILD_INFO=OFF
#   cmake --build build/windows --target d88cut
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(d88cut_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${d88cut_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${d88cut_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${d88cut_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${d88cut_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into the executable itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
