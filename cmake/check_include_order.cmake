# Checks every include of a unit's header against the units the including file's unit uses
# (see cmake/libraries.cmake). Run as cmake -DRULES=<rules file> -P check_include_order.cmake;
# the rules file sets KELVOR_SOURCE_DIR, KELVOR_UNITS, KELVOR_FILES and, for each unit,
# KELVOR_UNIT_PREFIX_<unit> and KELVOR_UNIT_USES_<unit>. Fails, naming every include against
# the order, when there is one.
cmake_minimum_required(VERSION 3.25)
include(${RULES})

# The unit a path belongs to: the one with the longest prefix of it (console/cp437 before
# console/); empty when none has.
function(unit_of path result)
  set(found "")
  set(found_length 0)
  foreach(unit IN LISTS KELVOR_UNITS)
    set(prefix "${KELVOR_UNIT_PREFIX_${unit}}")
    string(LENGTH "${prefix}" length)
    string(FIND "${path}" "${prefix}" at)
    if(at EQUAL 0 AND length GREATER found_length)
      set(found ${unit})
      set(found_length ${length})
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

set(wrong "")
foreach(file IN LISTS KELVOR_FILES)
  unit_of("${file}" unit)
  set(allowed ${unit} ${KELVOR_UNIT_USES_${unit}})
  if(file MATCHES "_test\\.cc$")
    list(APPEND allowed testing)
  endif()
  file(STRINGS "${KELVOR_SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    unit_of("${header}" header_unit)
    if(header_unit AND NOT header_unit IN_LIST allowed)
      list(JOIN KELVOR_UNIT_USES_${unit} ", " uses)
      if(uses)
        set(uses "only ${uses}")
      else()
        set(uses "no other unit")
      endif()
      string(APPEND wrong "  ${file} includes ${header}, of ${header_unit}: ${unit} uses ${uses}\n")
    endif()
  endforeach()
endforeach()

if(wrong)
  message(FATAL_ERROR "Includes against the order of the units (docs/design.md):\n${wrong}")
endif()
