# The tests' and fuzzers' own table of the characters the reader's text forms must escape
# (tests/support/hidden_characters.py says how it is made apart from the reader's), written
# at build time into the build tree. tvk_use_hidden_character_table(target) makes it
# reachable as "hidden_character_table.h" from `target`.
find_program(TVK_PYTHON3 python3 HINTS /usr/bin DOC "Python 3 (Debian python3)")
if(NOT TVK_PYTHON3)
  message(FATAL_ERROR "the tests' table of hidden characters needs python3 (scripts/provision.sh)")
endif()
if(NOT TARGET tvk_hidden_character_table)
  set(_dir ${CMAKE_BINARY_DIR}/generated/tests)
  add_custom_command(OUTPUT ${_dir}/hidden_character_table.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${TVK_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/support/hidden_characters.py
            ${_dir}/hidden_character_table.h ${TVK_UNICODE_DIR}
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/hidden_characters.py
            ${TVK_UNICODE_DIR}/DerivedCoreProperties.txt
    COMMENT "Generating the tests' table of hidden characters"
    VERBATIM)
  add_custom_target(tvk_hidden_character_table DEPENDS ${_dir}/hidden_character_table.h)
endif()

function(tvk_use_hidden_character_table target)
  add_dependencies(${target} tvk_hidden_character_table)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/tests
    ${PROJECT_SOURCE_DIR}/tests/reader)
endfunction()
