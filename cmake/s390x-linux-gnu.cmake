# Cross-compiles the family for 64-bit big-endian Linux on IBM Z (s390x)
# with Debian's g++-s390x-linux-gnu, and runs what it builds under Debian's
# qemu-user-static, so that every byte the reader assembles is checked in
# the other byte order:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
#         -DD88CUT_GTEST_SOURCE=/usr/src/googletest
#   cmake --build build-s390x -j4 && (cd build-s390x && ctest)
# D88CUT_TARGET_PREFIX, where set, names a folder with include/ and lib/ of
# libraries built for s390x (d88info's zlib and libcrypto, the tests'
# expat); .ci/s390x-tests lays one out from Debian's s390x packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(d88cut_s390x_prefix s390x-linux-gnu)
set(CMAKE_C_COMPILER ${d88cut_s390x_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${d88cut_s390x_prefix}-g++)

# CTest runs each test program through qemu, and the test-discovery step of
# the build does too; -L makes qemu find the target's dynamic loader and C
# library where Debian's cross packages put them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/${d88cut_s390x_prefix})
if(D88CUT_TARGET_PREFIX AND EXISTS ${D88CUT_TARGET_PREFIX}/lib/gconv)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E GCONV_PATH=${D88CUT_TARGET_PREFIX}/lib/gconv)
endif()

# The toolchain file is read again for every check CMake compiles; the
# prefix must reach those too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES D88CUT_TARGET_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${d88cut_s390x_prefix} ${D88CUT_TARGET_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
