# The libraries the programs are built from, one a folder, and the check that keeps them in the
# order docs/design.md states.
#
# kelvor_library(<unit> [TARGET <name>] [PREFIX <path>] [USES <unit>...] [SOURCES <file>...])
# declares the library of a unit of the code: the files whose path starts with PREFIX (the
# folder <unit>/ unless given). It links the libraries of the units it USES, and only those;
# each must be declared before it, so the order of the kelvor_library calls is the order of
# the units from the bottom up, and a dependency cannot point back up. The target is
# kelvor_<unit> unless given.
#
# kelvor_include_order_check() then adds the target include_order to every build: each file
# of a unit may include its own unit's headers and those of the units it USES, and a test
# (foo_test.cc) the test support in testing/ as well. Any other include of a unit's header
# fails the build, naming the file, the header and what its unit may use.

function(kelvor_library unit)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET;PREFIX" "USES;SOURCES")
  if(NOT arg_TARGET)
    set(arg_TARGET kelvor_${unit})
  endif()
  if(NOT arg_PREFIX)
    set(arg_PREFIX ${unit}/)
  endif()
  set(used_targets)
  foreach(used IN LISTS arg_USES)
    get_property(used_target GLOBAL PROPERTY KELVOR_UNIT_TARGET_${used})
    if(NOT used_target)
      message(FATAL_ERROR "kelvor_library(${unit}): it uses ${used}, which is not declared "
                          "before it: a unit uses only the units below it")
    endif()
    list(APPEND used_targets ${used_target})
  endforeach()
  # A unit of headers alone is an interface: what uses it links what it uses.
  set(scope PUBLIC)
  if(arg_SOURCES)
    add_library(${arg_TARGET} STATIC ${arg_SOURCES})
  else()
    add_library(${arg_TARGET} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${arg_TARGET} ${scope} ${PROJECT_SOURCE_DIR}
                             ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${arg_TARGET} ${scope} ${used_targets})
  set_property(GLOBAL APPEND PROPERTY KELVOR_UNITS ${unit})
  set_property(GLOBAL PROPERTY KELVOR_UNIT_TARGET_${unit} ${arg_TARGET})
  set_property(GLOBAL PROPERTY KELVOR_UNIT_PREFIX_${unit} ${arg_PREFIX})
  set_property(GLOBAL PROPERTY KELVOR_UNIT_USES_${unit} ${arg_USES})
endfunction()

# The rules for check_include_order.cmake, written into the build directory, and the target
# that runs it whenever a file of a unit changes.
function(kelvor_include_order_check)
  get_property(units GLOBAL PROPERTY KELVOR_UNITS)
  set(rules "set(KELVOR_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\nset(KELVOR_UNITS ${units})\n")
  set(files)
  foreach(unit IN LISTS units)
    get_property(prefix GLOBAL PROPERTY KELVOR_UNIT_PREFIX_${unit})
    get_property(uses GLOBAL PROPERTY KELVOR_UNIT_USES_${unit})
    string(APPEND rules "set(KELVOR_UNIT_PREFIX_${unit} \"${prefix}\")\n"
           "set(KELVOR_UNIT_USES_${unit} ${uses})\n")
    file(GLOB unit_files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${prefix}*.h ${PROJECT_SOURCE_DIR}/${prefix}*.cc)
    list(APPEND files ${unit_files})
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  string(APPEND rules "set(KELVOR_FILES ${files})\n")
  set(rules_file ${PROJECT_BINARY_DIR}/include_order_rules.cmake)
  file(CONFIGURE OUTPUT ${rules_file} CONTENT "${rules}" @ONLY)

  set(stamp ${PROJECT_BINARY_DIR}/include_order.checked)
  list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${rules_file} -P
            ${PROJECT_SOURCE_DIR}/cmake/check_include_order.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${rules_file} ${PROJECT_SOURCE_DIR}/cmake/check_include_order.cmake
    COMMENT "Checking that each unit includes only the units it uses"
    VERBATIM)
  add_custom_target(include_order ALL DEPENDS ${stamp})
  # Checked before any of them is compiled.
  foreach(unit IN LISTS units)
    get_property(target GLOBAL PROPERTY KELVOR_UNIT_TARGET_${unit})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${target} include_order)
    endif()
  endforeach()
endfunction()
