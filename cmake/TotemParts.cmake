# Optional parts of the build, each behind a cache option that takes AUTO
# (the default: built when what it needs is found, a status line otherwise),
# ON (built, and the configure fails when something it needs is missing; the
# ci preset does this) or OFF. A part declares its option at the top level,
# looks for its packages where it is built, then decides:
#
#   totem_part(TOTEM_AGENT "the station agent")           # top-level CMakeLists
#
#   if(TOTEM_AGENT)                                       # AUTO or ON
#     find_package(SQLite3)
#     find_package(PkgConfig)
#     pkg_check_modules(TOMLPP IMPORTED_TARGET tomlplusplus)
#   endif()
#   totem_part_decide(TOTEM_AGENT
#     SQLite3_FOUND "SQLite 3 (libsqlite3-dev)"
#     TOMLPP_FOUND  "toml++ (libtomlplusplus-dev)")
#   if(NOT TOTEM_AGENT_ENABLED)
#     return()
#   endif()
#
# Looking for nothing when the part is OFF lets a packager leave a library
# out; CMAKE_DISABLE_FIND_PACKAGE_<Pkg> hides one to try a build without it.

function(totem_part option doc)
  set(${option} AUTO CACHE STRING "Build ${doc}: AUTO (when found), ON or OFF")
  set_property(CACHE ${option} PROPERTY STRINGS AUTO ON OFF)
endfunction()

# totem_part_decide(<option> [<found-variable> <what is needed>]...)
# Sets <option>_ENABLED in the caller's scope.
function(totem_part_decide option)
  set(missing)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs found what)
    if(NOT ${found})
      list(APPEND missing "${what}")
    endif()
  endwhile()
  list(JOIN missing ", " missing_text)

  string(TOUPPER "${${option}}" value)
  if(value STREQUAL "AUTO")
    if(missing)
      message(STATUS "${option}=AUTO: left out, not found: ${missing_text}")
      set(enabled FALSE)
    else()
      set(enabled TRUE)
    endif()
  elseif(${option})
    if(missing)
      message(FATAL_ERROR "${option} is ON but this is missing: ${missing_text}")
    endif()
    set(enabled TRUE)
  else()
    message(STATUS "${option}=OFF: left out")
    set(enabled FALSE)
  endif()
  set(${option}_ENABLED ${enabled} PARENT_SCOPE)
endfunction()

# totem_tool_component(<tool> <out-var>): the install component, and so the
# Debian package, a program and its manual page and completion go into.
function(totem_tool_component tool out)
  if(tool MATCHES "^totem-(agent|journal)$")
    set(${out} agent PARENT_SCOPE)
  elseif(tool MATCHES "^totem-(fleet|office)$")
    set(${out} fleet PARENT_SCOPE)
  elseif(tool STREQUAL "totem-panel")
    set(${out} panel PARENT_SCOPE)
  else()
    set(${out} prix PARENT_SCOPE)
  endif()
endfunction()
