# Cross build for 64-bit Windows with Debian's mingw-w64. The -posix
# compilers: the default (win32 thread model) ones have no std::thread or
# std::mutex. The runtime is linked statically, so each .exe runs alone.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DTAVU_WINDOWS_DEPS=<prefix holding GoogleTest and SQLite built for Windows>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVU_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVU_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVU_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVU_MINGW}-windres)

# Libraries, headers and packages come from the mingw tree and the prefix of
# our own Windows builds, never from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVU_MINGW})
if(TAVU_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TAVU_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests, test discovery and build-time helpers run under Wine, through a
# script that starts again a program Wine ended before its first output.
find_program(TAVU_WINE wine)
if(TAVU_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${TAVU_WINE})
endif()
