# ZELK_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer over every
# target. Configure a build folder of its own (scripts/test.sh --sanitize
# uses build-sanitize); the tests then run with the options below, so a plain
# `ctest` in that folder is the sanitizer run.
option(ZELK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(ZELK_SANITIZE)
  # Any finding ends the process with an error, so a test cannot pass over it.
  set(ZELK_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${ZELK_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  # Tests that cannot run beside the sanitizer's own machinery skip, saying why.
  add_compile_definitions(ZELK_SANITIZE=1)

  set(zelk_asan_options detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1)
  set(ZELK_SANITIZE_TEST_ENV
    "ASAN_OPTIONS=${zelk_asan_options}"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitize/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    # WebKit's pages draw through OpenGL where the X server offers GLX:
    # Mesa's software driver is then loaded, and unloaded as the program
    # ends, leaving a block of its own that the leak check can only name as
    # an unknown module's, so no suppression can match it. Nothing of ours
    # draws through OpenGL; under the sanitizers Qt's xcb platform leaves it
    # out (the normal suite keeps it).
    "QT_XCB_GL_INTEGRATION=none")
  # Allocation stacks unwound past Qt (slower), for a test's ENV when it
  # feeds Qt's JSON reader the fuzzers' inputs: the suppression of that
  # reader's leaks names a Qt function a frame-pointer unwind never reaches.
  set(ZELK_SANITIZE_FULL_STACKS_ENV "ASAN_OPTIONS=${zelk_asan_options}:fast_unwind_on_malloc=0")
  # Everything runs slower under the checks.
  set(ZELK_SANITIZE_TIMEOUT_FACTOR 3)
else()
  set(ZELK_SANITIZE_TEST_ENV)
  set(ZELK_SANITIZE_FULL_STACKS_ENV)
  set(ZELK_SANITIZE_TIMEOUT_FACTOR 1)
endif()

# zelk_faults_on_purpose(<target>...)
# The targets fault through a null pointer on purpose, to test the fault
# handlers; under the sanitizers that fault must reach the processor and the
# handler under test, not stop at the null-pointer check.
function(zelk_faults_on_purpose)
  if(ZELK_SANITIZE)
    foreach(t IN LISTS ARGN)
      target_compile_options(${t} PRIVATE -fno-sanitize=null)
    endforeach()
  endif()
endfunction()

# zelk_catches_forced_unwind(<source>...)
# The sources catch abi::__forced_unwind by reference to let a thread's
# cancellation unwind to its end. That unwind is a foreign exception with no
# C++ object, so the runtime binds the reference to null; the handler only
# rethrows and never reads it. The null check would end every cancelled
# thread, so it stays off for these files alone.
function(zelk_catches_forced_unwind)
  if(ZELK_SANITIZE)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -fno-sanitize=null)
  endif()
endfunction()

# zelk_sanitized_tests(<test>...)
# Tests made with add_test (scripts, xvfb-run) get what zelk_add_qt_test
# gives its own under the sanitizers: the options, suppressions included,
# and the longer time-out.
function(zelk_sanitized_tests)
  if(NOT ZELK_SANITIZE)
    return()
  endif()
  foreach(t IN LISTS ARGN)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT ${ZELK_SANITIZE_TEST_ENV})
    get_test_property(${t} TIMEOUT timeout)
    if(timeout)
      math(EXPR timeout "${timeout} * ${ZELK_SANITIZE_TIMEOUT_FACTOR}")
      set_tests_properties(${t} PROPERTIES TIMEOUT ${timeout})
    endif()
  endforeach()
endfunction()
