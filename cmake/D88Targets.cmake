# How the project's targets are built, written once; each folder's
# CMakeLists.txt applies these to its own targets only.

# The project's warning flags. The program's own code also gets the
# conversion warnings; test code (TEST), which allocates and indexes freely,
# gets the usual set.
function(d88cut_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    if(D88CUT_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(NOT ARGV1 STREQUAL "TEST")
      target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion)
    endif()
    if(D88CUT_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# Code that throws nothing, catches nothing and asks no type of its objects
# at run time (the reader, the console layer, d88cut's own code): compiled
# without exception tables and type information, so that it refers to
# nothing of the C++ runtime, not even the exception personality routine,
# and a `throw` or `try` slipped into it fails the build.
function(d88cut_no_exceptions target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  endif()
endfunction()

# One of the project's programs: built into the top of the build folder,
# with the warnings. Windows hands the arguments over as UTF-16 to wmain.
# The C++ runtime (libstdc++, libgcc) is linked into the executable, so that
# no run loads and relocates libstdc++.so (about half of a one-disk run of
# d88cut) and the packages need the C library alone; not in sanitizer or
# fuzz builds, whose runtimes bring their own, and MinGW links everything
# statically through its toolchain file. Symbols are bound at start and the
# relocated tables then made read-only (full RELRO): a program that reads
# hostile input leaves no writable table of function addresses behind.
function(d88cut_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(MINGW)
    target_link_options(${target} PRIVATE -municode)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32
     AND NOT D88CUT_SANITIZE AND NOT D88CUT_FUZZ AND NOT EMSCRIPTEN)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed
                        -Wl,-z,relro,-z,now)
  endif()
  d88cut_warnings(${target})
endfunction()
