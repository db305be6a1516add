# Turns a page's files into one C++ source: each file becomes a byte array
# behind a WebAsset entry, served at "/<name>"; index.html is also "/".
# Called with -DOUTPUT=<file.cpp> -DFILES=<file>!<file>!... and, for another
# page than the agent's, -DHEADER=<its header> -DNAMESPACE=<its namespace>
# -DFIND=<its lookup> -DALL=<its list>.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED HEADER)
  set(HEADER "agent/web/web_assets.h")
  set(NAMESPACE "totem::web")
  set(FIND "FindWebAsset")
  set(ALL "AllWebAssets")
endif()

string(REPLACE "!" ";" files "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  get_filename_component(ext "${file}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  else()
    message(FATAL_ERROR "no content type for ${file}")
  endif()

  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # 32 bytes a line keeps the generated file readable.
  set(bytes "")
  foreach(offset RANGE 0 ${hexLength} 64)
    string(SUBSTRING "${hex}" ${offset} 64 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chunk "${chunk}")
    string(APPEND bytes "    ${chunk}\n")
  endforeach()
  string(APPEND arrays "constexpr char kAsset${index}[] = {\n${bytes}    '\\0'};\n")
  string(APPEND entries "    WebAsset{\"/${name}\", \"${type}\", {kAsset${index}, ${size}}},\n")
  if(name STREQUAL "index.html")
    string(APPEND entries "    WebAsset{\"/\", \"${type}\", {kAsset${index}, ${size}}},\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from the page's files at build time; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {

${arrays}
constexpr WebAsset kAssets[] = {
${entries}};

}  // namespace

const WebAsset* ${FIND}(std::string_view path) {
    for (const WebAsset& a : kAssets) {
        if (a.path == path) return &a;
    }
    return nullptr;
}

std::span<const WebAsset> ${ALL}() { return kAssets; }

}  // namespace ${NAMESPACE}
")
# Rewritten only on change, so an unchanged page relinks nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
