# Cross-compilation of the Windows launcher from Debian with mingw-w64.
# Usage: cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELVANE_MINGW x86_64-w64-mingw32)

# The "-posix" compilers use winpthreads: the default win32-thread ones lack std::thread.
set(CMAKE_C_COMPILER ${ZELVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVANE_MINGW}-windres)

# Static C, C++ and thread runtimes: the .exe must run on a bare Windows with only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVANE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Header-only libraries (Boost, nlohmann/json) come from Debian's /usr/include. Adding
# /usr/include itself would let glibc's headers shadow mingw's, so this folder exposes
# only those two libraries. Use it as: target_include_directories(t SYSTEM PRIVATE ${ZELVANE_ENTETES_HOTE})
set(ZELVANE_ENTETES_HOTE ${CMAKE_BINARY_DIR}/entetes-hote)
file(MAKE_DIRECTORY ${ZELVANE_ENTETES_HOTE})
foreach(bibliotheque boost nlohmann)
  if(NOT EXISTS ${ZELVANE_ENTETES_HOTE}/${bibliotheque})
    file(CREATE_LINK /usr/include/${bibliotheque} ${ZELVANE_ENTETES_HOTE}/${bibliotheque} SYMBOLIC)
  endif()
endforeach()
