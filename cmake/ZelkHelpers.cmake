# Shared build helpers.

# zelk_collect_sources(<out-var> <dir>...)
# All C++ sources and headers below the given folders (recursive).
function(zelk_collect_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${dir}/*.cpp" "${dir}/*.cc" "${dir}/*.c" "${dir}/*.h" "${dir}/*.ui" "${dir}/*.qrc")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# zelk_add_library(<name> STATIC|SHARED|MODULE
#                  [DIRS <dir>...] [EXCLUDE <regex>...] [SOURCES <file>...]
#                  [LINK <target>...] [PRIVATE_LINK <target>...] [QT])
# A library built from every source below DIRS. While a folder holds no
# source yet the target is an INTERFACE library, so dependants link it
# already and pick the code up as it lands.
function(zelk_add_library name kind)
  cmake_parse_arguments(A "QT" "" "DIRS;EXCLUDE;SOURCES;LINK;PRIVATE_LINK;INCLUDE" ${ARGN})
  zelk_collect_sources(srcs ${A_DIRS})
  foreach(rx IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  list(APPEND srcs ${A_SOURCES})
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|cc|c)$")
  if(NOT A_INCLUDE)
    set(A_INCLUDE ${A_DIRS})
  endif()
  if(compiled)
    add_library(${name} ${kind} ${srcs})
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
    target_link_libraries(${name} PUBLIC ${A_LINK})
    if(A_PRIVATE_LINK)
      target_link_libraries(${name} PRIVATE ${A_PRIVATE_LINK})
    endif()
    if(A_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_INCLUDE})
    target_link_libraries(${name} INTERFACE ${A_LINK})
  endif()
endfunction()

# The four version numbers the blocks carry (a missing tweak is 0).
set(ZELK_VB_MAJOR ${PROJECT_VERSION_MAJOR})
set(ZELK_VB_MINOR ${PROJECT_VERSION_MINOR})
set(ZELK_VB_PATCH ${PROJECT_VERSION_PATCH})
set(ZELK_VB_TWEAK ${PROJECT_VERSION_TWEAK})
if(ZELK_VB_TWEAK STREQUAL "")
  set(ZELK_VB_TWEAK 0)
endif()
# "a.b.c.d" as the version reader reports it.
set(ZELK_VERSION_TEXT "${ZELK_VB_MAJOR}.${ZELK_VB_MINOR}.${ZELK_VB_PATCH}.${ZELK_VB_TWEAK}")

# zelk_version_block(<target>)
# Embeds the version block that the version reader finds in any file.
function(zelk_version_block target)
  string(MAKE_C_IDENTIFIER "${target}" ZELK_VB_ID)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_versionblock.c")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/versionblock.c.in" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# zelk_add_qt_test(<name> SOURCES <file>... [LINK <target>...] [TIMEOUT s]
#                  [DEPENDS <target>...] [ENV <VAR=value>...])
# A QtTest executable registered with CTest. Every test runs offscreen and
# with its own registry, runtime and data folders (see ZelkTestEnvironment).
function(zelk_add_qt_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LINK;DEPENDS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  target_link_libraries(${name} PRIVATE zelk_testsupport Qt5::Test ${A_LINK})
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZELK_BUILD_DIR=${PROJECT_BINARY_DIR};ZELK_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZELK_TEST_HELPER=$<TARGET_FILE:zelk_test_helper>;${A_ENV}")
endfunction()
