# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain (the
# POSIX threading flavour, which std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: the GCC run-time, libstdc++ and winpthread are
# linked in, so an .exe needs nothing but the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
