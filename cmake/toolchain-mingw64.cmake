# 64-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# The posix-threads variant of the compiler is preferred: the stand-in guards its world with
# std::mutex, which the win32-threads variant of GCC 12 lacks. Its DLLs then need
# libwinpthread-1.dll, libstdc++-6.dll and libgcc_s_seh-1.dll beside them at run time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KR508_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${KR508_MINGW_TRIPLET}-gcc-posix ${KR508_MINGW_TRIPLET}-gcc
  REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KR508_MINGW_TRIPLET}-g++-posix ${KR508_MINGW_TRIPLET}-g++
  REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KR508_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KR508_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
