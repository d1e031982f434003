# Cross-building for Windows x86-64 with Debian's MinGW-w64 (the POSIX-threads compilers, which
# C++ threads need). The libraries built for Windows (Qt, libjpeg-turbo, GoogleTest, libUEMF) are
# found under the folders of TOVA_WIN_ROOTS; the programs run on this machine through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_tova_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_tova_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tova_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_tova_triple}-windres)
# try_compile projects see the same roots.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOVA_WIN_ROOTS)
set(CMAKE_FIND_ROOT_PATH /usr/${_tova_triple} ${TOVA_WIN_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs run through Wine: the project makes the wrapper (cmake/windows/wine-run.sh.in).
