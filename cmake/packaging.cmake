# The Debian package, made by `cpack -G DEB` in the build directory. It holds whatever the
# install rules install, so a program or file added with install() joins it by itself; its
# dependencies are computed from the installed programs by dpkg-shlibdeps (from dpkg-dev).
# Its maintainer, KELVOR_PACKAGE_MAINTAINER, is set with the changelog it signs, in
# documentation.cmake.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KELVOR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data dictionary of an R:BASE database from its listings")
set(CPACK_PACKAGE_DESCRIPTION
    "KELVOR reads the three fixed-position text listings that an R:BASE database
produces (its columns, and which forms and which reports use which columns)
and writes quoted, comma-separated load files: one record per column, one per
column and table, one per form and column and one per report and column.
Every byte of the load files is exact; fields are never trimmed or escaped.

A run needs no keystroke; an 80 by 25 screen on the terminal shows its
progress. Its companion kelvor-dict turns the load files into an SQLite
database, a Markdown document, a Graphviz diagram of the tables and their key
columns, and a list of what changed between two runs. It is for the people who
maintain R:BASE databases and want a data dictionary they can query.")
# A release build's programs without their debugging information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELVOR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
