# Read by CPack (its project configuration file) when it makes the Debian
# package: the packages that hold the QML modules the views import, found by
# qmlimportscanner over the application's QML (each import with the modules
# it pulls in), each module's folder then looked up in dpkg's database. They
# are added to the package's dependencies, so a new import in a view brings
# its Debian package along. An import that no installed package holds stops
# the packaging.
execute_process(
  COMMAND "@TESSARY_QMLIMPORTSCANNER@" -rootPath "@TESSARY_QML_SOURCES@" -importPath "@TESSARY_QT_QML@"
  OUTPUT_VARIABLE scanned
  COMMAND_ERROR_IS_FATAL ANY)
string(JSON count LENGTH "${scanned}")
math(EXPR last "${count} - 1")
set(qml_packages)
foreach(index RANGE ${last})
  string(JSON name GET "${scanned}" ${index} name)
  string(JSON path ERROR_VARIABLE no_path GET "${scanned}" ${index} path)
  if(name MATCHES "^Tessary\\.")
    continue() # the application's own modules, linked into it
  endif()
  if(no_path)
    # A module inside another one's folder (QtQml.Models in QtQml's): that one is listed too.
    continue()
  endif()
  execute_process(COMMAND dpkg-query --search "${path}/qmldir" OUTPUT_VARIABLE owner RESULT_VARIABLE unowned
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(unowned)
    message(FATAL_ERROR "The views import ${name} (${path}), which no installed Debian package holds.")
  endif()
  string(REGEX REPLACE "[:,].*" "" package "${owner}")
  list(APPEND qml_packages ${package})
endforeach()
list(REMOVE_DUPLICATES qml_packages)
list(SORT qml_packages)
list(JOIN qml_packages ", " qml_dependencies)
message(STATUS "QML modules from: ${qml_dependencies}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${qml_dependencies}")
