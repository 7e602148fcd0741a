# Cross-compiles for 64-bit Windows with MinGW-w64 (posix threads). The plain
# x86_64-w64-mingw32-g++ is an alternatives link that may point at the win32
# thread model, so the -posix names are used directly.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LW_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LW_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LW_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LW_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LW_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The MinGW runtime (libgcc, libstdc++, winpthread) goes into every binary, so
# the program and its DLLs run without extra runtime DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine on Linux.
find_program(LW_WINE wine)
if(LW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LW_WINE})
endif()
