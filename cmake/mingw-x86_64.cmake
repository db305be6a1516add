# Cross build for 64-bit Windows with Debian's mingw-w64, for the station
# service and its tools. Everything links statically: the programs need
# nothing beside them but the system's own DLLs.
#
# The libraries come from scripts/win-deps.sh, which builds them from
# Debian's source packages into a cache and prints its folder. Give that
# folder as TOTEM_WIN64_DEPS (a cache variable or the environment) and the
# usual find_package() and pkg_check_modules() calls find them, under the
# names the Linux build uses: SQLite::SQLite3, OpenSSL::SSL, OpenSSL::Crypto,
# re2::re2, PkgConfig::<prefix> for libmosquitto, tomlplusplus::tomlplusplus,
# nlohmann_json::nlohmann_json, Boost::headers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOTEM_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix flavour, as for the 32-bit dialog: its C++ library has
# std::thread and std::mutex, and libmosquitto's threads are pthreads.
set(CMAKE_C_COMPILER ${TOTEM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOTEM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TOTEM_MINGW_TRIPLET}-windres)

if(NOT TOTEM_WIN64_DEPS AND DEFINED ENV{TOTEM_WIN64_DEPS})
  set(TOTEM_WIN64_DEPS "$ENV{TOTEM_WIN64_DEPS}")
endif()
set(TOTEM_WIN64_DEPS "${TOTEM_WIN64_DEPS}" CACHE PATH
    "The Windows libraries built by scripts/win-deps.sh (the folder it prints)")
# try_compile() projects run this file again: hand them the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOTEM_WIN64_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TOTEM_MINGW_TRIPLET})
if(TOTEM_WIN64_DEPS)
  if(NOT IS_DIRECTORY "${TOTEM_WIN64_DEPS}/lib")
    message(FATAL_ERROR "TOTEM_WIN64_DEPS=${TOTEM_WIN64_DEPS} holds no libraries: "
                        "give the folder scripts/win-deps.sh prints")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH "${TOTEM_WIN64_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${TOTEM_WIN64_DEPS}")
  # The libraries are static; FindOpenSSL then adds the system libraries
  # OpenSSL needs on Windows.
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(OPENSSL_ROOT_DIR "${TOTEM_WIN64_DEPS}")
  set(BOOST_ROOT "${TOTEM_WIN64_DEPS}/boost")
  set(Boost_NO_SYSTEM_PATHS TRUE)
  # Only the cache's .pc files, never the Linux ones.
  set(ENV{PKG_CONFIG_LIBDIR} "${TOTEM_WIN64_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# expat's header expects its DLL unless told otherwise, and CMake's
# FindEXPAT hands no definition on: ours is static.
string(APPEND CMAKE_C_FLAGS_INIT " -DXML_STATIC")
string(APPEND CMAKE_CXX_FLAGS_INIT " -DXML_STATIC")
