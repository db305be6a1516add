# Debian's build flags, as dpkg-buildflags gives them with every hardening
# feature: stack protector, _FORTIFY_SOURCE, format checks, read-only
# relocations bound at start (bindnow). Included before any target.
find_program(TOTEM_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TOTEM_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "TOTEM_DEB_FLAGS needs dpkg-buildflags (dpkg-dev)")
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${TOTEM_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE deb_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# The prefix map only rewrites file names in debug information, which the
# stripped packages do not ship; it names the folder of the build, and would
# keep a compiler cache from serving another clone of the tree.
string(REGEX REPLACE "-ffile-prefix-map=[^ ]*" "" deb_CXXFLAGS "${deb_CXXFLAGS}")
# The test build goes without debug information: it halves the compile time,
# and the packages are stripped of it anyway.
if(NOT TOTEM_DEBUG_INFO)
  string(REGEX REPLACE "(^| )-g( |$)" " " deb_CXXFLAGS "${deb_CXXFLAGS}")
endif()
string(APPEND CMAKE_CXX_FLAGS " ${deb_CPPFLAGS} ${deb_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${deb_LDFLAGS}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${deb_LDFLAGS}")
message(STATUS "Debian build flags: ${deb_CPPFLAGS} ${deb_CXXFLAGS} / ${deb_LDFLAGS}")
