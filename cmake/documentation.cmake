# The documentation that is installed beside the programs, in the forms Debian wants it: the
# manual pages and the changelog compressed with gzip -9n (no name, no time stamp, so the same
# bytes every build), the copyright file made from LICENSE, the README with the docs/ it links
# and the sample database of examples/.
find_program(KELVOR_GZIP gzip)
if(NOT KELVOR_GZIP)
  message(STATUS "gzip not found: the manual pages and the changelog are installed as they are")
endif()

set(KELVOR_DOCUMENTATION_DIR ${PROJECT_BINARY_DIR}/documentation)

# Installs `source` (a path from the top of the repository, or an absolute one) into
# `destination`, compressed where gzip is there. It is compressed when the build is
# configured, and again whenever it changes, so that an install finds it whichever targets
# were built.
function(kelvor_install_compressed source destination)
  get_filename_component(source ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  get_filename_component(name ${source} NAME)
  if(NOT KELVOR_GZIP)
    install(FILES ${source} DESTINATION ${destination})
    return()
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(MAKE_DIRECTORY ${KELVOR_DOCUMENTATION_DIR})
  execute_process(COMMAND ${KELVOR_GZIP} -9nc ${source}
                  OUTPUT_FILE ${KELVOR_DOCUMENTATION_DIR}/${name}.gz RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source}: ${failed}")
  endif()
  install(FILES ${KELVOR_DOCUMENTATION_DIR}/${name}.gz DESTINATION ${destination})
endfunction()

# A manual page of section 1, as man/NAME.1.
function(kelvor_install_manual_page page)
  kelvor_install_compressed(${page} ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

kelvor_install_manual_page(man/kelvor.1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian copyright file: the copyright line and the licence's text of LICENSE, the text
# indented by one blank and each empty line a lone ".", as the machine-readable format has it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line before the licence's text")
endif()
set(KELVOR_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(KELVOR_LICENSE_TEXT " ${license_text}")
configure_file(cmake/debian/copyright.in ${KELVOR_DOCUMENTATION_DIR}/copyright @ONLY)
install(FILES ${KELVOR_DOCUMENTATION_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog, in Debian's form, signed by the package's maintainer.
set(KELVOR_PACKAGE_MAINTAINER "KELVOR maintainers <maintainers@kelvor.invalid>"
    CACHE STRING "The Maintainer field of the Debian package, who signs its changelog")
configure_file(cmake/debian/changelog.in ${KELVOR_DOCUMENTATION_DIR}/source/changelog @ONLY)
kelvor_install_compressed(${KELVOR_DOCUMENTATION_DIR}/source/changelog ${CMAKE_INSTALL_DOCDIR})
