# What the test suite needs from the machine beyond the build itself, looked up
# in one place. Each lookup is a cache variable: point it at a path that does
# not exist (-DTVK_JUNIT_CONSOLE=/nonexistent, say) to see the suite without it.
#
#   TVK_JUNIT_CONSOLE   JUnit's console launcher (Debian junit5)
#   TVK_FEC_LIBRARY     libfec, the encoder's and decoder's second opinion (libfec-dev)
#   TVK_TEST_LOCALE     a locale with a decimal comma, declared in the root
#                       CMakeLists.txt; checked when the tests run (package locales)
#   TVK_QEMU_AARCH64    qemu-user for the aarch64 build, looked up by its toolchain file
#   TVK_PYTHON3         Python 3 (python3), with python3-cryptography for the tests of
#                       the Python token reader (checked when configuring)
#
# Without one, the tests that need it are skipped with a message naming what to
# install (ctest lists them as skipped). Under CI (environment CI=true) nothing
# may be skipped: a missing dependency stops the configure step instead.

if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  set(TVK_CI ON)
else()
  set(TVK_CI OFF)
endif()

# tvk_missing_dependency(TEST what install): the named test stands in for the
# tests that need `what`; it reports itself skipped, naming `install`.
function(tvk_missing_dependency test what install)
  if(TVK_CI)
    message(FATAL_ERROR "${what} not found, and CI skips no test: install ${install}")
  endif()
  message(STATUS "Tests: ${what} not found; ${test} is skipped (install ${install})")
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E echo "skipped: needs ${what}: install ${install}")
  set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
endfunction()

# tvk_found(VAR): true when the lookup VAR names a file that exists.
macro(tvk_found var result)
  if(${var} AND EXISTS "${${var}}")
    set(${result} ON)
  else()
    set(${result} OFF)
  endif()
endmacro()

find_file(TVK_JUNIT_CONSOLE junit-platform-console-standalone.jar PATHS /usr/share/java
  DOC "JUnit console launcher (Debian junit5)")
tvk_found(TVK_JUNIT_CONSOLE TVK_HAVE_JUNIT)

include(TvkLibfec)
if(TARGET tvk_libfec)
  set(TVK_HAVE_LIBFEC ON)
else()
  set(TVK_HAVE_LIBFEC OFF)
  # The libfec comparisons are gtest cases that skip themselves.
  if(TVK_CI)
    message(FATAL_ERROR "libfec not found, and CI skips no test: install libfec-dev")
  endif()
  message(STATUS "Tests: libfec not found; the comparisons with it are skipped (install libfec-dev)")
endif()

# The gtest cases that need the test locale check it themselves (see
# tests/support/dependency.h); CI makes them fail instead of skip.

# Python 3 for the token vectors' checks (the standard library alone), and Debian's
# python3-cryptography for the Python reader and the tokens made at test time. Debian's
# interpreter first: that is where the package installs the module.
find_program(TVK_PYTHON3 python3 HINTS /usr/bin DOC "Python 3 (Debian python3)")
tvk_found(TVK_PYTHON3 TVK_HAVE_PYTHON3)
set(TVK_HAVE_PYTHON_CRYPTOGRAPHY OFF)
if(TVK_HAVE_PYTHON3)
  execute_process(COMMAND "${TVK_PYTHON3}" -c "import cryptography.hazmat.primitives.asymmetric.rsa"
    RESULT_VARIABLE _tvk_no_cryptography OUTPUT_QUIET ERROR_QUIET)
  if(_tvk_no_cryptography EQUAL 0)
    set(TVK_HAVE_PYTHON_CRYPTOGRAPHY ON)
  endif()
endif()
