# Cross build for 32-bit Windows with Debian's mingw-w64. Everything links
# statically, so totem.exe needs nothing beside it but the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TOTEM_MINGW_TRIPLET i686-w64-mingw32)
# The posix flavour: its C++ library has std::thread and std::mutex, which
# GoogleTest needs; -static links its thread library in too.
set(CMAKE_C_COMPILER ${TOTEM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOTEM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TOTEM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TOTEM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
