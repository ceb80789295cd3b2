# Cross-build for 64-bit Windows with Debian's MinGW-w64 and run the results
# under Wine (preset "windows"):
#   cmake --preset windows && cmake --build --preset windows && ctest --preset windows
#
# The posix-thread compilers: GoogleTest's threading needs them. Everything is
# linked statically, so a program imports only system DLLs (a Windows machine,
# or Wine, has no libstdc++ or libgcc DLLs to offer).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test executables and add_test(COMMAND <target>) run through Wine. The tests
# also need WINEPREFIX and friends: tests/win32 sets them (levrix_add_wine_test).
find_program(LEVRIX_WINE wine)
if(LEVRIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${LEVRIX_WINE}")
endif()
