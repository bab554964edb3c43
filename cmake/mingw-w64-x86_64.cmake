# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# compilers, which have std::thread and std::mutex). The libraries built by
# scripts/windows-deps are found through REFRESH_WINDOWS_DEPS (a prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix)
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{REFRESH_WINDOWS_DEPS})
  list(PREPEND CMAKE_FIND_ROOT_PATH $ENV{REFRESH_WINDOWS_DEPS})
endif()
if(REFRESH_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${REFRESH_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib from libz-mingw-w64-dev: the static archive, not the DLL's import library.
set(ZLIB_USE_STATIC_LIBS ON)

# Test programs run under wine.
find_program(REFRESH_WINE64 wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine NO_CMAKE_FIND_ROOT_PATH)
if(REFRESH_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${REFRESH_WINE64})
endif()
