# The warnings we hold our own code to, as an INTERFACE target. Every compiled
# target defined under our source tree links it (totem_link_warnings, called
# once at the end of the top-level CMakeLists.txt); code we build from
# elsewhere (googletest's sources in the cross build) keeps its own flags.
add_library(totem_warnings INTERFACE)
# C++ only: the resource compiler takes no warning options.
target_compile_options(totem_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic $<$<BOOL:${TOTEM_WERROR}>:-Werror>>)
# mingw-w64's g++ 12 (Debian 12) warns of overlaps that cannot be in
# std::string's inlined copies (GCC bug 105329); the Linux build keeps the
# warning.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(totem_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

function(totem_link_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE totem_warnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdir}" NORMALIZE ours)
    if(ours)
      totem_link_warnings(${subdir})
    endif()
  endforeach()
endfunction()
