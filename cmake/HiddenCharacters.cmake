# Writes the reader's table of the characters that a terminal shows as nothing, as a blank
# that is no ASCII space or as a break (reader/src/text_escape.cpp escapes them), from
# Unicode's data files, so that no one keeps such a list by hand:
#
#   cmake -DUNICODE_DIR=/usr/share/unicode -DUNICODE_VERSION=15.0.0 -DOUT=table.h \
#         -P cmake/HiddenCharacters.cmake
#
# The set: general categories Cc (the C1 controls; C0 and DEL have escapes of their own),
# Zs but U+0020, Zl, Zp, Cf and Cs (UnicodeData.txt); White_Space and
# Noncharacter_Code_Point (PropList.txt); Default_Ignorable_Code_Point
# (DerivedCoreProperties.txt); and the characters whose name ends in "BLANK" (U+2800
# BRAILLE PATTERN BLANK and the like), blank glyphs that no property marks. The output is
# sorted, adjacent ranges joined, for a binary search. A CMake script, so that building the
# reader needs Debian's unicode-data and nothing else; the files must all be of
# UNICODE_VERSION, which the docs name.
cmake_minimum_required(VERSION 3.25)
foreach(var UNICODE_DIR UNICODE_VERSION OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "HiddenCharacters.cmake needs -D${var}=...")
  endif()
endforeach()

set(ranges "")  # "FIRST-LAST", six upper-case hex digits each, so that text order is numeric

# Adds the range FIRST..LAST (hex without 0x) to `ranges`, unless it is ASCII, which the
# escaper takes byte by byte (the space stays, C0 controls and DEL have escapes of their own).
function(add_range first last)
  math(EXPR l "0x${last}")
  if(l LESS 128)
    return()
  endif()
  set(padded "")
  foreach(value ${first} ${last})
    string(LENGTH "${value}" n)
    math(EXPR pad "6 - ${n}")
    string(REPEAT "0" ${pad} zeros)
    list(APPEND padded "${zeros}${value}")
  endforeach()
  list(JOIN padded "-" range)
  list(APPEND ranges "${range}")
  set(ranges "${ranges}" PARENT_SCOPE)
endfunction()

# Checks that `file`'s first line names it at UNICODE_VERSION.
function(check_version file)
  file(STRINGS "${UNICODE_DIR}/${file}" head LIMIT_COUNT 1)
  string(REGEX REPLACE "\\.txt$" "" stem "${file}")
  if(NOT head MATCHES "^# ${stem}-${UNICODE_VERSION}\\.txt")
    message(FATAL_ERROR "${UNICODE_DIR}/${file} is not of Unicode ${UNICODE_VERSION} "
                        "(its first line: ${head})")
  endif()
endfunction()

foreach(file UnicodeData.txt PropList.txt DerivedCoreProperties.txt)
  if(NOT EXISTS "${UNICODE_DIR}/${file}")
    message(FATAL_ERROR "no ${UNICODE_DIR}/${file}: install Debian's unicode-data "
                        "(scripts/provision.sh) or set TVK_UNICODE_DIR")
  endif()
endforeach()
# UnicodeData.txt has no version line; its version is the ReadMe's.
check_version(PropList.txt)
check_version(DerivedCoreProperties.txt)
file(STRINGS "${UNICODE_DIR}/ReadMe.txt" readme REGEX "Version ${UNICODE_VERSION}")
if(NOT readme)
  message(FATAL_ERROR "${UNICODE_DIR}/ReadMe.txt does not name Unicode ${UNICODE_VERSION}")
endif()

# UnicodeData.txt: one line per code point, or a "<..., First>" and a "<..., Last>" line
# around a range.
file(STRINGS "${UNICODE_DIR}/UnicodeData.txt" lines
     REGEX "^[0-9A-F]+;([^;]*BLANK;[A-Z][a-z]|[^;]*;(Cc|Zs|Zl|Zp|Cf|Cs));")
set(range_first "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+);([^;]*);([A-Z][a-z]);" _ "${line}")
  set(cp "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(category "${CMAKE_MATCH_3}")
  if(name MATCHES ", First>$")
    set(range_first "${cp}")
  elseif(name MATCHES ", Last>$")
    add_range(${range_first} ${cp})
  else()
    add_range(${cp} ${cp})
  endif()
endforeach()

# PropList.txt and DerivedCoreProperties.txt: "FIRST..LAST ; Property # ..." or "CP ; ...".
foreach(pair "PropList.txt:White_Space" "PropList.txt:Noncharacter_Code_Point"
        "DerivedCoreProperties.txt:Default_Ignorable_Code_Point")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 property)
  file(STRINGS "${UNICODE_DIR}/${file}" lines REGEX "^[0-9A-F.]+ *; ${property} ")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9A-F]+)(\\.\\.([0-9A-F]+))? *;" _ "${line}")
    set(first "${CMAKE_MATCH_1}")
    set(last "${CMAKE_MATCH_3}")
    if(last STREQUAL "")
      set(last "${first}")
    endif()
    add_range(${first} ${last})
  endforeach()
endforeach()

# Sorted and joined.
list(SORT ranges)
set(body "")
set(count 0)
set(open_first "")
set(open_last -1)
foreach(range IN LISTS ranges)
  string(REPLACE "-" ";" range "${range}")
  list(GET range 0 first)
  list(GET range 1 last)
  math(EXPR f "0x${first}")
  math(EXPR l "0x${last}")
  math(EXPR next "${open_last} + 1")
  if(NOT open_first STREQUAL "" AND f LESS_EQUAL next)
    if(l GREATER open_last)
      set(open_last ${l})
    endif()
    continue()
  endif()
  if(NOT open_first STREQUAL "")
    math(EXPR a "${open_first}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR b "${open_last}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND body "    {${a}, ${b}},\n")
    math(EXPR count "${count} + 1")
  endif()
  set(open_first ${f})
  set(open_last ${l})
endforeach()
math(EXPR a "${open_first}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR b "${open_last}" OUTPUT_FORMAT HEXADECIMAL)
string(APPEND body "    {${a}, ${b}},\n")
math(EXPR count "${count} + 1")

set(text "// Generated by cmake/HiddenCharacters.cmake from Unicode ${UNICODE_VERSION}'s data files; do
// not edit. The code points that reader/src/text_escape.cpp escapes as \\u{XXXX}: ${count}
// ranges, sorted and apart.
#pragma once

#include <cstdint>

namespace tvk::reader::internal {

struct HiddenRange {
  std::uint32_t first, last;
};

inline constexpr char kHiddenUnicodeVersion[] = \"${UNICODE_VERSION}\";

inline constexpr HiddenRange kHiddenRanges[] = {
${body}};

}  // namespace tvk::reader::internal
")
# Written only when changed, so that a reconfigure rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
