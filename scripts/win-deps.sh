#!/usr/bin/env bash
# Builds the libraries of the 64-bit Windows programs (static, mingw-w64,
# posix threads) from Debian's own source packages, into a cache outside the
# tree, and prints the cache's folder on the last line of its output:
#
#   deps=$(bash scripts/win-deps.sh)
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DTOTEM_WIN64_DEPS="$deps" ...
#
# The folder is ${TOTEM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/totem}/win64-<hash>,
# the hash covering this script (its pins and options), the toolchain file
# and the compiler packages; a folder with its stamp (written last) is
# complete and is used as it is. Jobs: TOTEM_JOBS, else
# CMAKE_BUILD_PARALLEL_LEVEL, else nproc. TOTEM_DEBIAN_KEYRING replaces
# Debian's archive keyring (the test gives a wrong one).
#
# Trust: apt fetches the sources with a private list of deb-src entries for
# the Debian 12 suites this machine uses, checked against Debian's archive
# keyring only. apt verifies the signature of each suite's InRelease, the
# Sources index against it, and every downloaded file (.dsc, tarballs)
# against the SHA-256 in that index; any failure stops this script before
# anything is built. The header-only libraries and Boost are the headers of
# Debian's -dev packages installed here (apt verified them when it installed
# them; dpkg --verify checks they are unchanged since), at pinned versions.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
repo=$PWD

# The pins: exactly what is built, in one place. Security updates replace
# versions on the archive; snapshot.debian.org is out of reach of the
# project's machines, so a pin the archive no longer serves stops the build
# with the versions it does serve: move the pin, and the cache follows.
sources=(
  sqlite3=3.40.1-2+deb12u2
  openssl=3.0.20-1~deb12u2
  mosquitto=2.0.11-1.2+deb12u2
  re2=20220601+dfsg-1
  libsodium=1.0.18-1+deb12u1
  expat=2.5.0-1+deb12u2
  zlib=1:1.2.13.dfsg-1
  libzip=1.7.3-1
  pixman=0.42.2-1
  freetype=2.12.1+dfsg-5+deb12u4
  cairo=1.16.0-7
)
headers=(
  libtomlplusplus-dev=3.3.0+ds-1
  nlohmann-json3-dev=3.11.2-2
  libexpected-dev=1.0.0~dfsg-3
  libboost1.74-dev=1.74.0+ds1-21
  fonts-dejavu-core=2.37-6
)
suites='^bookworm(-updates|-security)?$'
keyring=${TOTEM_DEBIAN_KEYRING:-/usr/share/keyrings/debian-archive-keyring.gpg}

triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
toolchain=$repo/cmake/mingw-x86_64.cmake

# OpenSSL: the libraries alone (make build_libs: no programs, no tests, no
# manuals), the protocols and algorithms TLS to a broker uses. Debian's own
# choices are kept (security level 2, no SSLv3, no IDEA/MDC2/RC5); the
# legacy ciphers, DSA, DTLS, CMS, CMP, certificate transparency and the
# loadable parts (engines, modules) are left out. The programs never read
# an openssl.cnf by themselves, and the folder OpenSSL would look in is one
# only Administrators can write.
openssl_options=(
  no-shared no-tests no-module no-legacy no-dso no-engine no-autoload-config
  no-ssl3 no-ssl3-method no-idea no-mdc2 no-rc5 no-zlib
  no-camellia no-seed no-bf no-cast no-rc2 no-rc4 no-md4 no-whirlpool no-rmd160
  no-sm2 no-sm3 no-sm4 no-aria no-cms no-ts no-srp no-dtls no-comp no-ec2m
  no-siphash no-scrypt no-ocb no-gost no-nextprotoneg no-sctp no-srtp no-uplink
  no-cmp no-ct no-dsa
  "--openssldir=C:/Program Files/Common Files/SSL"
  -DOPENSSL_TLS_SECURITY_LEVEL=2
)
# SQLite: Debian's options where they change what SQL means or what is on
# disk, so a journal behaves as on Linux; no full-text search, R-tree,
# sessions or extension loading, which the journal does not use.
sqlite_options=(
  -O2 -fno-strict-aliasing -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION
  -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_SOUNDEX=1
  -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ALLOW_ROWID_IN_VIEW
  -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
  -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000
)
# libmosquitto alone, with TLS (and TLS-PSK) and its threads.
mosquitto_options=(
  -DWITH_BROKER=OFF -DWITH_CLIENTS=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF
  -DDOCUMENTATION=OFF -DWITH_LIB_CPP=OFF -DWITH_CJSON=OFF -DWITH_SRV=OFF
  -DWITH_STATIC_LIBRARIES=ON -DWITH_TLS=ON -DWITH_TLS_PSK=ON -DWITH_EC=ON
  -DWITH_THREADING=ON -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"  # as Debian builds it
)
re2_options=(-DRE2_BUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF)
# libsodium: the journal's hash chain and its signatures; its own choices.
sodium_options=(--host=$triplet --disable-shared --enable-static --disable-dependency-tracking)
# expat and libzip: the declared prices' feed (a zip of one XML file). libzip
# reads and writes plain deflate zips only: no other compression, no
# encryption.
expat_options=(
  --host=$triplet --disable-shared --enable-static --without-docbook --without-xmlwf
  --without-examples --without-tests
)
libzip_options=(
  -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF
  -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF
)
# The report's PDF: cairo's PDF surface and its FreeType fonts alone (no
# fontconfig, no other surface, no PNG), over pixman and FreeType; FreeType
# reads the TrueType fonts carried in the program, so none of its optional
# decoders but zlib, which is ours (its own copy would clash with it). The
# fonts themselves are fonts-dejavu-core's files.
pixman_options=(
  --host=$triplet --disable-shared --enable-static --disable-dependency-tracking
  --disable-gtk --disable-libpng --disable-openmp
)
freetype_options=(
  -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
)
cairo_options=(
  --host=$triplet --disable-shared --enable-static --disable-dependency-tracking
  --enable-pdf=yes --enable-ft=yes --enable-fc=no --enable-png=no --enable-ps=no --enable-svg=no
  --enable-script=no --enable-xlib=no --enable-xcb=no --enable-win32=no --enable-win32-font=no
  --enable-gobject=no --enable-trace=no --enable-interpreter=no --enable-tee=no --enable-xml=no
  --enable-symbol-lookup=no --enable-pthread=no --disable-valgrind --enable-gtk-doc=no
)

say() { echo "win-deps: $*" >&2; }
die() {
  say "$*"
  exit 1
}
# The upstream version of a pinned package: 3.3.0 for 3.3.0+ds-1.
upstream() {
  local pin
  for pin in "${sources[@]}" "${headers[@]}"; do
    [ "${pin%%=*}" != "$1" ] || { echo "${pin#*=}" | sed 's/^[0-9]*://; s/-[^-]*$//; s/[+~].*//; s/\.dfsg$//'; return; }
  done
}
srcdir() { find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1; }
# A pkg-config file: name, description, version, Libs, Cflags.
write_pc() {
  printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' \
    "Name: $2" "Description: $3" "Version: $4" "Libs: $5" "Cflags: $6" >"$prefix/lib/pkgconfig/$1.pc"
}

fetch_sources() {
  [ -r "$keyring" ] || die "Debian's archive keyring $keyring is missing (debian-archive-keyring)"
  # The Debian 12 suites of this machine's apt sources (its mirror), as
  # deb-src entries in a private list: the machine's apt is left as it is.
  local entries
  entries=$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    awk -v re="$suites" '$2 ~ re && $3 == "main"' | sort -u)
  [ -n "$entries" ] || die "apt's sources have no Debian 12 suite (bookworm, -updates, -security) with main"
  mkdir -p "$work"/apt/{lists/partial,cache/archives/partial,sources} "$work/src"
  while read -r site suite component; do
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: %s\n\n' \
      "$site" "$suite" "$component" "$keyring"
  done <<<"$entries" >"$work/apt/sources/debian-src.sources"
  local apt=(
    -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources"
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
  )
  # As root, apt would hand the download to its _apt user, who cannot write here.
  [ "$(id -u)" -ne 0 ] || apt+=(-o APT::Sandbox::User=root)
  # --error-on=any: a suite whose signature or index does not verify is an
  # error, not a warning over an older list.
  apt-get "${apt[@]}" -q update --error-on=any
  local pin served
  for pin in "${sources[@]}"; do
    served=$(apt-cache "${apt[@]}" showsrc --only-source "${pin%%=*}" | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ')
    case " $served " in
      *" ${pin#*=} "*) ;;
      *) die "${pin%%=*} ${pin#*=} is not on Debian's archive any more, which has: ${served:-nothing}; move its pin in scripts/win-deps.sh" ;;
    esac
  done
  cd "$work/src"
  apt-get "${apt[@]}" -q source "${sources[@]}" ||
    die "apt could not fetch, verify or unpack a source package (above); one the index lists but the mirror does not serve needs another pin"
}

build_openssl() {
  mkdir -p "$work/build/openssl" && cd "$work/build/openssl"
  CC=gcc-posix perl "$(srcdir openssl)/Configure" mingw64 --cross-compile-prefix=$triplet- \
    --prefix="$prefix" --libdir=lib "${openssl_options[@]}"
  make -j"$jobs" build_libs
  make install_dev
}

build_sqlite3() {
  mkdir -p "$work/build/sqlite3" && cd "$work/build/sqlite3"
  local src
  src=$(srcdir sqlite3)
  # The amalgamation is generated on this machine (lemon and the Tcl
  # scripts of the source tree), then compiled once for Windows.
  "$src/configure" --disable-tcl --disable-readline
  make -j"$jobs" sqlite3.c
  $cc "${sqlite_options[@]}" -c sqlite3.c -o sqlite3.o
  $triplet-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h "$src/src/sqlite3ext.h" "$prefix/include/"
  write_pc sqlite3 SQLite "SQL database engine" "$(upstream sqlite3)" '-L${libdir} -lsqlite3' '-I${includedir}'
}

build_mosquitto() {
  mkdir -p "$work/build/mosquitto" && cd "$work/build/mosquitto"
  local src
  src=$(srcdir mosquitto)
  cmake "${cmake_cross[@]}" "${mosquitto_options[@]}" "$src"
  cmake --build . -j"$jobs" --target libmosquitto_static
  cp lib/libmosquitto_static.a "$prefix/lib/libmosquitto.a"
  cp "$src/include/mosquitto.h" "$src/include/mqtt_protocol.h" "$prefix/include/"
  # Static: Libs names what libmosquitto needs, and the header must not
  # expect a DLL. Not -lpthread: CMake would resolve it to winpthreads' DLL
  # import library, and the posix compilers link the static one anyway.
  write_pc libmosquitto libmosquitto "MQTT client library, with TLS" "$(upstream mosquitto)" \
    '-L${libdir} -lmosquitto -lssl -lcrypto -lws2_32 -lgdi32 -lcrypt32' \
    '-I${includedir} -DLIBMOSQUITTO_STATIC'
}

build_re2() {
  mkdir -p "$work/build/re2" && cd "$work/build/re2"
  local src
  src=$(srcdir re2)
  # Debian's source leaves out the generated Unicode and Perl tables: they
  # are made again from Debian's Unicode data, as Debian's build does.
  make -C "$src" REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc
  cmake "${cmake_cross[@]}" "${re2_options[@]}" "$src"
  cmake --build . -j"$jobs"
  cmake --install .
  write_pc re2 re2 "regular expression engine" "$(upstream re2)" '-L${libdir} -lre2' '-I${includedir}'
}

build_sodium() {
  mkdir -p "$work/build/sodium" && cd "$work/build/sodium"
  local src
  src=$(srcdir libsodium)
  # Debian's source is upstream's tree, without its configure: made here
  # with Debian's autotools, as Debian's build does.
  (cd "$src" && autoreconf -fi)
  CC=$cc CFLAGS="-O2" "$src/configure" --prefix="$prefix" "${sodium_options[@]}"
  make -j"$jobs" -C src/libsodium
  make -C src/libsodium install
  # Static: the header must not expect a DLL.
  write_pc libsodium libsodium "cryptography library" "$(upstream libsodium)" \
    '-L${libdir} -lsodium -ladvapi32' '-I${includedir} -DSODIUM_STATIC'
}

build_zlib() {
  mkdir -p "$work/build/zlib" && cd "$work/build/zlib"
  local src file
  src=$(srcdir zlib)
  # Debian's source has no Makefile for mingw: the library is its C files.
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
    inflate inftrees trees uncompr zutil; do
    $cc -O2 -Wall -I"$src" -c "$src/$file.c" -o "$file.o"
  done
  $triplet-ar rcs "$prefix/lib/libz.a" ./*.o
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  write_pc zlib zlib "zlib compression library" "$(upstream zlib)" '-L${libdir} -lz' '-I${includedir}'
}

build_expat() {
  mkdir -p "$work/build/expat" && cd "$work/build/expat"
  local src
  src=$(srcdir expat)/expat
  # As Debian builds it (its patches expect autotools' configuration):
  # configure made by buildconf.sh, the library alone.
  (cd "$src" && ./buildconf.sh)
  "$src/configure" --prefix="$prefix" "${expat_options[@]}" CC=$cc CFLAGS="-O2"
  make -j"$jobs" -C lib
  make -C lib install
}

build_libzip() {
  mkdir -p "$work/build/libzip" && cd "$work/build/libzip"
  cmake "${cmake_cross[@]}" "${libzip_options[@]}" -DZLIB_ROOT="$prefix" "$(srcdir libzip)"
  cmake --build . -j"$jobs" --target zip
  cmake --install .
  write_pc libzip libzip "zip archives" "$(upstream libzip)" \
    '-L${libdir} -lzip -lz -lbcrypt -ladvapi32' '-I${includedir} -DZIP_STATIC'
}

build_pixman() {
  mkdir -p "$work/build/pixman" && cd "$work/build/pixman"
  "$(srcdir pixman)/configure" --prefix="$prefix" "${pixman_options[@]}" CC=$cc CFLAGS="-O2"
  make -j"$jobs" -C pixman
  make -C pixman install
  make install-pkgconfigDATA
}

build_freetype() {
  mkdir -p "$work/build/freetype" && cd "$work/build/freetype"
  cmake "${cmake_cross[@]}" "${freetype_options[@]}" -DZLIB_ROOT="$prefix" "$(srcdir freetype)"
  cmake --build . -j"$jobs"
  cmake --install .
}

build_cairo() {
  mkdir -p "$work/build/cairo" && cd "$work/build/cairo"
  local src
  src=$(srcdir cairo)
  # Debian's patches change configure.ac: made again with Debian's
  # autotools, as Debian's build does (the manual's macros are the tree's own).
  (cd "$src" && GTKDOCIZE=true autoreconf -fi)
  "$src/configure" --prefix="$prefix" "${cairo_options[@]}" CC=$cc CFLAGS="-O2" \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
  # A static library: no list of exported symbols (libtool takes one only).
  make -j"$jobs" -C src libcairo.la export_symbols=
  make -C src install-libLTLIBRARIES install-cairoincludeHEADERS install-nodist_cairoincludeHEADERS
  # Static: Libs names what cairo needs; libssp for the checked string
  # functions of its own _FORTIFY_SOURCE (mingw's C library has none).
  write_pc cairo cairo "2D graphics library, PDF and FreeType fonts only" "$(upstream cairo)" \
    '-L${libdir} -lcairo -lpixman-1 -lfreetype -lz -lssp' '-I${includedir}/cairo -I${includedir}/pixman-1 -I${includedir}/freetype2 -DCAIRO_WIN32_STATIC_BUILD'
}

place_headers() {
  local pin package changed file
  for pin in "${headers[@]}"; do
    # No output: every file is as the package installed it.
    changed=$(dpkg --verify "${pin%%=*}" 2>&1)
    [ -z "$changed" ] || die "${pin%%=*} was changed since it was installed: $changed"
  done
  # Copies of the small ones: the cache holds what it was built with.
  for package in libtomlplusplus-dev nlohmann-json3-dev libexpected-dev; do
    dpkg -L "$package" | grep -E '^/usr/include/.*\.(h|hpp|inl)$' | while read -r file; do
      mkdir -p "$prefix/include/$(dirname "${file#/usr/include/}")"
      cp "$file" "$prefix/include/${file#/usr/include/}"
    done
  done
  # Their CMake files are arch-independent and find the headers from where
  # they are. toml++'s says "compiled, shared" on Debian; ours, header-only.
  mkdir -p "$prefix/share/cmake" "$prefix/lib/cmake/tomlplusplus"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/tl-expected "$prefix/share/cmake/"
  cat >"$prefix/lib/cmake/tomlplusplus/tomlplusplusConfig.cmake" <<CMAKE
if(NOT TARGET tomlplusplus::tomlplusplus)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$prefix/include"
    INTERFACE_COMPILE_DEFINITIONS TOML_HEADER_ONLY=1
    INTERFACE_COMPILE_FEATURES cxx_std_17)
endif()
CMAKE
  cat >"$prefix/lib/cmake/tomlplusplus/tomlplusplusConfigVersion.cmake" <<CMAKE
set(PACKAGE_VERSION $(upstream libtomlplusplus-dev))
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
CMAKE
  # The report's fonts, carried in the programs.
  mkdir -p "$prefix/share/fonts/dejavu"
  for file in DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSansMono.ttf; do
    cp "/usr/share/fonts/truetype/dejavu/$file" "$prefix/share/fonts/dejavu/"
  done
  # Boost is too large to copy: a folder that holds only its headers.
  mkdir -p "$prefix/boost/include"
  ln -s /usr/include/boost "$prefix/boost/include/boost"
}

# Each step is a function run in a subshell of its own, which stops at its
# first failure (a subshell tested with || would not), with its output in a
# log shown when it fails, and its CPU time (its children's included).
declare -A step_pid step_since
start_step() {
  say "$1..."
  step_since[$1]=$(date +%s)
  # "$2" alone on its line: on the left of && its failures would not stop it.
  (
    "$2"
    { times && date +%s; } >"$work/$1.times"
  ) >"$work/$1.log" 2>&1 &
  step_pid[$1]=$!
}
finish_step() {
  if ! wait "${step_pid[$1]}"; then
    wait # the other steps under way, before their folders go
    die "$1 failed; the end of its log:
$(tail -25 "$work/$1.log")"
  fi
  local cpu
  cpu=$(head -2 "$work/$1.times" | tr ' ' '\n' | awk -F'[ms]' '{ s += $1 * 60 + $2 } END { printf "%d", s }')
  say "$1: $(($(tail -1 "$work/$1.times") - ${step_since[$1]})) s, CPU $cpu s"
}

for tool in $cc $triplet-g++-posix $triplet-ar cmake make perl autoreconf libtoolize tclsh gcc python3 dpkg-source apt-get flock; do
  command -v "$tool" >/dev/null || die "$tool is missing (bash scripts/setup.sh test installs it)"
done
[ -r /usr/share/unicode/UnicodeData.txt ] || die "Debian's Unicode data is missing (unicode-data)"
# The header packages must be the pinned ones, on every run: the cache
# points at Boost's installed headers.
for pin in "${headers[@]}"; do
  have=$(dpkg-query -W -f='${Version}' "${pin%%=*}" 2>/dev/null || true)
  [ "$have" = "${pin#*=}" ] ||
    die "${pin%%=*} ${pin#*=} is pinned, ${have:-nothing} is installed (bash scripts/setup.sh test, or move the pin)"
done

compiler=$(dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix \
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64)
hash=$(
  {
    # This script holds the pins and every option: any change to it is a
    # new cache.
    cat "$self" "$toolchain"
    echo "$compiler"
  } | sha256sum | cut -c1-16
)
root=${TOTEM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/totem}
prefix=$root/win64-$hash
stamp=$prefix/totem-win-deps.stamp
mkdir -p "$root"

# Two runs at once (two builds, two sessions) build once.
exec 9>"$prefix.lock"
flock 9
if [ -f "$stamp" ]; then
  say "cached: $prefix"
  echo "$prefix"
  exit 0
fi

jobs=${TOTEM_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
work=$prefix.work
rm -rf "$prefix" "$work"
mkdir -p "$prefix"/lib/pkgconfig "$prefix"/include "$work"
# A failed run leaves no half-built cache behind.
trap 'rm -rf "$work"; [ -f "$stamp" ] || rm -rf "$prefix"' EXIT
# Every library is built for the same target, by the same compilers.
cmake_cross=(
  -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix" -DTOTEM_WIN64_DEPS="$prefix"
)
started=$(date +%s)
start_step sources fetch_sources
finish_step sources
# OpenSSL's parallel make has serial stretches, and the SQLite amalgamation
# is one long compile: the independent builds fill each other's idle cores.
start_step openssl build_openssl
start_step sqlite3 build_sqlite3
start_step re2 build_re2
start_step zlib build_zlib
finish_step openssl
start_step mosquitto build_mosquitto
start_step sodium build_sodium
finish_step zlib
start_step libzip build_libzip
start_step pixman build_pixman
start_step freetype build_freetype
finish_step pixman
finish_step freetype
start_step cairo build_cairo
start_step expat build_expat
finish_step sqlite3
finish_step re2
finish_step mosquitto
finish_step sodium
finish_step libzip
finish_step cairo
finish_step expat
start_step headers place_headers
finish_step headers

{
  printf '%s\n' "${sources[@]}" "${headers[@]}"
  echo "$compiler"
} >"$prefix/versions.txt"
touch "$stamp"
say "built in $(($(date +%s) - started)) s: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
