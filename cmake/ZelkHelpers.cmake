# Shared build helpers.

# The one include root of the tree's own code.
set(ZELK_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)

# zelk_add_library(<name> STATIC|SHARED|MODULE|OBJECT
#                  SOURCES <file>... [LINK <target>...] [PRIVATE_LINK <target>...] [QT])
# A library from an explicit list of sources (relative to the calling
# folder). Every target exports the source root only, so that an include
# names the folder it reaches into ("Common/bus/VekMessageCenter.h") and a
# backward include shows in the line itself. While a list holds no compiled
# source yet the target is an INTERFACE library, so dependants link it
# already.
function(zelk_add_library name kind)
  cmake_parse_arguments(A "QT" "" "SOURCES;LINK;PRIVATE_LINK" ${ARGN})
  set(compiled ${A_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|cc|c)$")
  if(compiled)
    add_library(${name} ${kind} ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${ZELK_SOURCE_ROOT})
    target_link_libraries(${name} PUBLIC ${A_LINK})
    if(A_PRIVATE_LINK)
      target_link_libraries(${name} PRIVATE ${A_PRIVATE_LINK})
    endif()
    if(A_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ZELK_SOURCE_ROOT})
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
# The version the demo's update offers: the last number one up.
math(EXPR zelk_next_tweak "${ZELK_VB_TWEAK} + 1")
set(ZELK_NEXT_VERSION_TEXT "${ZELK_VB_MAJOR}.${ZELK_VB_MINOR}.${ZELK_VB_PATCH}.${zelk_next_tweak}")

# zelk_version_block(<target> [VERSION <a.b.c.d>])
# Embeds the version block that the version reader finds in any file; the
# build's version unless another is named (the demo's newer main program).
function(zelk_version_block target)
  cmake_parse_arguments(A "" "VERSION" "" ${ARGN})
  if(A_VERSION)
    if(NOT A_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
      message(FATAL_ERROR "zelk_version_block: '${A_VERSION}' is not a.b.c.d")
    endif()
    set(ZELK_VB_MAJOR ${CMAKE_MATCH_1})
    set(ZELK_VB_MINOR ${CMAKE_MATCH_2})
    set(ZELK_VB_PATCH ${CMAKE_MATCH_3})
    set(ZELK_VB_TWEAK ${CMAKE_MATCH_4})
  endif()
  string(MAKE_C_IDENTIFIER "${target}" ZELK_VB_ID)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_versionblock.c")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/versionblock.c.in" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# zelk_add_qt_test(<name> SOURCES <file>... [LINK <target>...] [TIMEOUT s]
#                  [DEPENDS <target>...] [ENV <VAR=value>...])
# A QtTest executable registered with CTest. Every test runs offscreen and
# with its own registry, runtime and data folders (see ZelkTestEnvironment);
# what runs before that world is set up (the crash handler that libraries
# install as they load) sees a data folder in the build tree, never $HOME.
function(zelk_add_qt_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LINK;DEPENDS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  target_link_libraries(${name} PRIVATE zelk_testsupport Qt5::Test ${A_LINK})
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  # CTest's bound only catches a hang: a test of a few seconds takes
  # minutes on a machine whose every core is busy.
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${ZELK_SANITIZE_TIMEOUT_FACTOR}")
  set(env QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-home/data ZELK_BUILD_DIR=${PROJECT_BINARY_DIR} ZELK_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    ZELK_TEST_HELPER=$<TARGET_FILE:zelk_test_helper> ${ZELK_SANITIZE_TEST_ENV} ${A_ENV})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# zelk_check_include_roots(<dir>)
# Fails the configuration when a target below <dir> adds a folder inside
# src/ other than src itself to an include path: with src the only root,
# an include line shows which library it reaches into, and the layer check
# (scripts/check-include-graph.py, the test include_graph) can judge it.
function(zelk_check_include_roots dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    foreach(prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(dirs ${t} ${prop})
      if(NOT dirs)
        continue()
      endif()
      foreach(d IN LISTS dirs)
        string(FIND "${d}" "${ZELK_SOURCE_ROOT}/" at)
        if(at GREATER_EQUAL 0)
          message(FATAL_ERROR "${t}: include folder ${d} lies inside src; export ${ZELK_SOURCE_ROOT} and spell includes from there")
        endif()
      endforeach()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zelk_check_include_roots(${sub})
  endforeach()
endfunction()
