# The request key: read from TVK_REQUEST_KEY_FILE, checked and compiled in.
# TVK_REQUEST_KEY_FILE and TVK_ALLOW_DEMO_KEY are declared, with the rule for
# the demo key, in the root CMakeLists.txt.
#
# Every check needs CMake alone (no openssl, no Python), so the NDK's own
# CMake runs them too. As a script they try a key before a build uses it:
#   cmake -DTVK_REQUEST_KEY_FILE=<pem> [-DCMAKE_BUILD_TYPE=Release] [-DANDROID=ON]
#         [-DTVK_ALLOW_DEMO_KEY=ON] -P cmake/RequestKey.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)  # the policies of the project, for the functions below
endif()

# The modulus sizes a request key may have: below 2048 bits RSA is too weak,
# above 2856 bits the encrypted text (the base64 of a ciphertext of
# ceil(bits / 8) bytes) is longer than the 477 characters that the
# 1000-character token holds. token.cpp checks the upper bound against its
# own limit when it compiles.
set(TVK_REQUEST_KEY_MIN_BITS 2048)
set(TVK_REQUEST_KEY_MAX_BITS 2856)
get_filename_component(_tvk_demo_request_key
  "${CMAKE_CURRENT_LIST_DIR}/../tests/fixtures/demo_key/demo_request_key.public.pem" ABSOLUTE)

# Stops with a message about the request key file, its arguments joined.
function(_tvk_key_refuse)
  set(message "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND message "${ARGV${i}}")
  endforeach()
  message(FATAL_ERROR "TVK_REQUEST_KEY_FILE (${TVK_REQUEST_KEY_FILE}): ${message}")
endfunction()

function(_tvk_key_broken reason)
  _tvk_key_refuse("not a well-formed DER SubjectPublicKeyInfo: ${reason}")
endfunction()

# The base64 text of the PEM "BEGIN PUBLIC KEY" block of `file`, on one line.
function(_tvk_pem_base64 file out)
  if(NOT EXISTS "${file}")
    _tvk_key_refuse("file not found")
  endif()
  file(READ "${file}" pem)
  if(pem MATCHES "PRIVATE")
    _tvk_key_refuse("holds a private key; give its public half (openssl pkey -in <private.pem> -pubout)")
  endif()
  if(NOT pem MATCHES "-----BEGIN PUBLIC KEY-----([^-]*)-----END PUBLIC KEY-----")
    _tvk_key_refuse("not a PEM \"BEGIN PUBLIC KEY\" (SubjectPublicKeyInfo) file")
  endif()
  string(REGEX REPLACE "[ \t\r\n]" "" key "${CMAKE_MATCH_1}")
  string(LENGTH "${key}" length)
  math(EXPR rest "${length} % 4")
  if(NOT key MATCHES "^[A-Za-z0-9+/]+=?=?$" OR NOT rest EQUAL 0 OR length GREATER 1999)
    _tvk_key_refuse("not base64 text of at most 1999 characters")
  endif()
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

# The bytes of base64 `text` as upper-case hex, two digits a byte.
function(_tvk_base64_hex text out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(REGEX REPLACE "[^=]" "" padding "${text}")
  string(LENGTH "${padding}" padding)
  string(REPLACE "=" "A" text "${text}")
  string(REGEX MATCHALL "...." groups "${text}")
  set(hex "")
  foreach(group IN LISTS groups)
    set(value 16777216)  # a leading 1, so that the hex text keeps six digits
    foreach(i 0 1 2 3)
      string(SUBSTRING "${group}" ${i} 1 c)
      string(FIND "${alphabet}" "${c}" digit)
      math(EXPR value "${value} | (${digit} << (18 - 6 * ${i}))")
    endforeach()
    math(EXPR value "${value}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${value}" 3 6 value)
    string(APPEND hex "${value}")
  endforeach()
  string(LENGTH "${hex}" length)
  math(EXPR length "${length} - 2 * ${padding}")
  string(SUBSTRING "${hex}" 0 ${length} hex)
  string(TOUPPER "${hex}" hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# Byte `pos` of the DER text _tvk_der as a number.
function(_tvk_der_byte pos out)
  math(EXPR at "2 * ${pos}")
  string(SUBSTRING "${_tvk_der}" ${at} 2 byte)
  math(EXPR byte "0x${byte}")
  set(${out} ${byte} PARENT_SCOPE)
endfunction()

# The DER item at byte `pos`, which must end by byte `end` and have tag `tag`
# (any tag when empty): sets <prefix>_tag, <prefix>_start (its first content
# byte) and <prefix>_end (the byte after it). `what` names it for the message.
function(_tvk_der_item prefix pos end tag what)
  math(EXPR start "${pos} + 2")
  if(start GREATER end)
    _tvk_key_broken("${what} cut short at byte ${pos}")
  endif()
  _tvk_der_byte(${pos} found)
  if(NOT tag STREQUAL "" AND NOT found EQUAL tag)
    _tvk_key_broken("${what} expected at byte ${pos}")
  endif()
  math(EXPR at "${pos} + 1")
  _tvk_der_byte(${at} length)
  if(length GREATER 127)
    math(EXPR count "${length} - 128")
    if(count LESS 1 OR count GREATER 2)
      _tvk_key_broken("length of ${what} at byte ${pos} not in a definite form of 1 or 2 bytes")
    endif()
    math(EXPR start "${start} + ${count}")
    if(start GREATER end)
      _tvk_key_broken("${what} cut short at byte ${pos}")
    endif()
    set(length 0)
    foreach(i RANGE 1 ${count})
      math(EXPR at "${at} + 1")
      _tvk_der_byte(${at} byte)
      math(EXPR length "256 * ${length} + ${byte}")
    endforeach()
  endif()
  math(EXPR stop "${start} + ${length}")
  if(stop GREATER end)
    _tvk_key_broken("${what} at byte ${pos} runs past the end of what holds it")
  endif()
  set(${prefix}_tag ${found} PARENT_SCOPE)
  set(${prefix}_start ${start} PARENT_SCOPE)
  set(${prefix}_end ${stop} PARENT_SCOPE)
endfunction()

# Contents [start, stop) of _tvk_der as hex.
function(_tvk_der_hex start stop out)
  math(EXPR at "2 * ${start}")
  math(EXPR length "2 * (${stop} - ${start})")
  string(SUBSTRING "${_tvk_der}" ${at} ${length} hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# Bits of the non-negative INTEGER with contents [start, stop): 0 for zero.
function(_tvk_der_integer_bits start stop what out)
  if(NOT start LESS stop)
    _tvk_key_broken("${what} is empty")
  endif()
  _tvk_der_byte(${start} byte)
  if(byte GREATER 127)
    _tvk_key_broken("${what} is negative")
  endif()
  set(bits 0)
  set(at ${start})
  while(at LESS stop AND byte EQUAL 0)
    math(EXPR at "${at} + 1")
    if(at LESS stop)
      _tvk_der_byte(${at} byte)
    endif()
  endwhile()
  if(at LESS stop)
    math(EXPR bits "8 * (${stop} - ${at} - 1)")
    while(byte GREATER 0)
      math(EXPR byte "${byte} >> 1")
      math(EXPR bits "${bits} + 1")
    endwhile()
  endif()
  set(${out} ${bits} PARENT_SCOPE)
endfunction()

# The OBJECT IDENTIFIER with contents [start, stop) in dotted form.
function(_tvk_der_oid_text start stop out)
  _tvk_der_byte(${start} byte)
  math(EXPR first "${byte} / 40")
  math(EXPR second "${byte} % 40")
  set(text "${first}.${second}")
  set(arc 0)
  math(EXPR at "${start} + 1")
  while(at LESS stop)
    _tvk_der_byte(${at} byte)
    math(EXPR arc "128 * ${arc} + (${byte} & 127)")
    if(byte LESS 128)
      string(APPEND text ".${arc}")
      set(arc 0)
    endif()
    math(EXPR at "${at} + 1")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# SHA-256 (FIPS 180-4) of the bytes of upper- or lower-case hex `hex`, as 64
# lower-case hex digits. The key comes as PEM and its DER exists nowhere as a
# file; CMake can hash a file (file(SHA256)) but not make one of these bytes,
# since no CMake string holds a NUL byte and a DER key holds them, and the
# build asks for no tool that would. 32-bit words in math(EXPR)'s 64 bits.
function(_tvk_sha256 hex out)
  set(k 0x428a2f98 0x71374491 0xb5c0fbcf 0xe9b5dba5 0x3956c25b 0x59f111f1 0x923f82a4 0xab1c5ed5
        0xd807aa98 0x12835b01 0x243185be 0x550c7dc3 0x72be5d74 0x80deb1fe 0x9bdc06a7 0xc19bf174
        0xe49b69c1 0xefbe4786 0x0fc19dc6 0x240ca1cc 0x2de92c6f 0x4a7484aa 0x5cb0a9dc 0x76f988da
        0x983e5152 0xa831c66d 0xb00327c8 0xbf597fc7 0xc6e00bf3 0xd5a79147 0x06ca6351 0x14292967
        0x27b70a85 0x2e1b2138 0x4d2c6dfc 0x53380d13 0x650a7354 0x766a0abb 0x81c2c92e 0x92722c85
        0xa2bfe8a1 0xa81a664b 0xc24b8b70 0xc76c51a3 0xd192e819 0xd6990624 0xf40e3585 0x106aa070
        0x19a4c116 0x1e376c08 0x2748774c 0x34b0bcb5 0x391c0cb3 0x4ed8aa4a 0x5b9cca4f 0x682e6ff3
        0x748f82ee 0x78a5636f 0x84c87814 0x8cc70208 0x90befffa 0xa4506ceb 0xbef9a3f7 0xc67178f2)
  set(h 0x6a09e667 0xbb67ae85 0x3c6ef372 0xa54ff53a 0x510e527f 0x9b05688c 0x1f83d9ab 0x5be0cd19)
  set(vars a b c d e f g hh)  # the working variables, one for each word of h
  # The padding: a 1 bit, zeros to 56 bytes mod 64, the length in bits in 8 bytes.
  string(LENGTH "${hex}" digits)
  math(EXPR bits "4 * ${digits}")
  string(APPEND hex "80")
  math(EXPR zeros "((120 - (${digits} / 2 + 1) % 64) % 64) * 2 + 8")
  string(REPEAT "0" ${zeros} fill)
  math(EXPR bits "0x100000000 | ${bits}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${bits}" 3 8 bits)
  string(APPEND hex "${fill}${bits}")
  string(LENGTH "${hex}" digits)
  math(EXPR last "${digits} / 128 - 1")
  # rotr(x, n), of a word x: ((x >> n) | (x << (32 - n))) & 0xFFFFFFFF.
  foreach(block RANGE ${last})
    foreach(i RANGE 15)
      math(EXPR at "128 * ${block} + 8 * ${i}")
      string(SUBSTRING "${hex}" ${at} 8 word)
      math(EXPR w${i} "0x${word}")
    endforeach()
    foreach(i RANGE 16 63)
      math(EXPR a "${i} - 15")
      math(EXPR b "${i} - 2")
      math(EXPR c "${i} - 16")
      math(EXPR d "${i} - 7")
      set(x ${w${a}})
      set(y ${w${b}})
      math(EXPR w${i} "(${w${c}} + ${w${d}}
        + (((${x} >> 7) | (${x} << 25)) ^ ((${x} >> 18) | (${x} << 14)) ^ (${x} >> 3))
        + (((${y} >> 17) | (${y} << 15)) ^ ((${y} >> 19) | (${y} << 13)) ^ (${y} >> 10)))
        & 0xFFFFFFFF")
    endforeach()
    # The working variables start as the hash so far (math(EXPR) reads its hex words).
    foreach(pair IN ZIP_LISTS vars h)
      math(EXPR ${pair_0} "${pair_1}")
    endforeach()
    foreach(i RANGE 63)
      list(GET k ${i} ki)
      math(EXPR t1 "(${hh} + ${ki} + ${w${i}}
        + ((((${e} >> 6) | (${e} << 26)) ^ ((${e} >> 11) | (${e} << 21))
            ^ ((${e} >> 25) | (${e} << 7))) & 0xFFFFFFFF)
        + ((${e} & ${f}) ^ (~${e} & ${g}))) & 0xFFFFFFFF")
      math(EXPR t2 "(((((${a} >> 2) | (${a} << 30)) ^ ((${a} >> 13) | (${a} << 19))
            ^ ((${a} >> 22) | (${a} << 10))) & 0xFFFFFFFF)
        + ((${a} & ${b}) ^ (${a} & ${c}) ^ (${b} & ${c}))) & 0xFFFFFFFF")
      set(hh ${g})
      set(g ${f})
      set(f ${e})
      math(EXPR e "(${d} + ${t1}) & 0xFFFFFFFF")
      set(d ${c})
      set(c ${b})
      set(b ${a})
      math(EXPR a "(${t1} + ${t2}) & 0xFFFFFFFF")
    endforeach()
    set(next "")
    foreach(pair IN ZIP_LISTS vars h)
      math(EXPR sum "(${pair_1} + ${${pair_0}}) & 0xFFFFFFFF")
      list(APPEND next ${sum})
    endforeach()
    set(h ${next})
  endforeach()
  set(digest "")
  foreach(word IN LISTS h)
    math(EXPR word "0x100000000 | ${word}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${word}" 3 8 word)
    string(APPEND digest "${word}")
  endforeach()
  string(TOLOWER "${digest}" digest)
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()

# Reads TVK_REQUEST_KEY_FILE and checks that it is an RSA public key whose
# modulus has TVK_REQUEST_KEY_MIN_BITS to TVK_REQUEST_KEY_MAX_BITS bits; stops
# with a message naming the key's type and size otherwise. Sets out_text to
# the key's base64 text, out_bits to its modulus size and out_id to its id:
# the SHA-256 of the DER in lower-case hex, as `tvk-token` prints a key's and
# `openssl pkey -pubin -in <pem> -outform DER | sha256sum` computes it.
function(tvk_check_request_key out_text out_bits out_id)
  _tvk_pem_base64("${TVK_REQUEST_KEY_FILE}" key)
  _tvk_base64_hex("${key}" _tvk_der)
  string(LENGTH "${_tvk_der}" size)
  math(EXPR size "${size} / 2")

  # SubjectPublicKeyInfo ::= SEQUENCE { algorithm SEQUENCE { OID, parameters },
  #                                     subjectPublicKey BIT STRING }
  _tvk_der_item(info 0 ${size} 48 "the outer SEQUENCE")
  if(NOT info_end EQUAL size)
    _tvk_key_broken("bytes after the outer SEQUENCE")
  endif()
  _tvk_der_item(algorithm ${info_start} ${info_end} 48 "the algorithm SEQUENCE")
  _tvk_der_item(oid ${algorithm_start} ${algorithm_end} 6 "the algorithm OID")
  if(oid_start EQUAL oid_end)
    _tvk_key_broken("the algorithm OID is empty")
  endif()
  _tvk_der_hex(${oid_start} ${oid_end} oid)
  set(parameters_tag "")
  if(oid_end LESS algorithm_end)
    _tvk_der_item(parameters ${oid_end} ${algorithm_end} "" "the algorithm parameters")
  endif()
  _tvk_der_item(public ${algorithm_end} ${info_end} 3 "the public key BIT STRING")
  if(NOT public_end EQUAL info_end)
    _tvk_key_broken("bytes after the public key BIT STRING")
  endif()
  if(public_start EQUAL public_end)
    _tvk_key_broken("the public key BIT STRING is empty")
  endif()
  _tvk_der_byte(${public_start} unused)
  if(NOT unused EQUAL 0)
    _tvk_key_broken("the public key BIT STRING does not fill whole bytes")
  endif()
  math(EXPR public_start "${public_start} + 1")
  math(EXPR bits "8 * (${public_end} - ${public_start})")

  # The other key types, by algorithm identifier: only to say what was given.
  set(names "2A864886F70D01010A:RSASSA-PSS (an RSA key for signatures only)"
            "2A8648CE3D0201:EC" "2A8648CE380401:DSA" "2B6570:Ed25519" "2B6571:Ed448"
            "2B656E:X25519" "2B656F:X448" "2A864886F70D010301:DH" "2A8648CE3E0201:DH (X9.42)")
  _tvk_der_oid_text(${oid_start} ${oid_end} dotted)
  set(type "of algorithm ${dotted}")
  foreach(entry IN LISTS names)
    if(entry MATCHES "^${oid}:(.*)$")
      set(type "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(oid STREQUAL "2A864886F70D010101" OR oid STREQUAL "2A864886F70D01010A")
    # RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
    _tvk_der_item(rsa ${public_start} ${public_end} 48 "the RSAPublicKey SEQUENCE")
    _tvk_der_item(modulus ${rsa_start} ${rsa_end} 2 "the RSA modulus")
    _tvk_der_item(exponent ${modulus_end} ${rsa_end} 2 "the RSA public exponent")
    if(NOT exponent_end EQUAL rsa_end OR NOT rsa_end EQUAL public_end)
      _tvk_key_broken("bytes after the RSA public exponent")
    endif()
    _tvk_der_integer_bits(${modulus_start} ${modulus_end} "the RSA modulus" bits)
    _tvk_der_integer_bits(${exponent_start} ${exponent_end} "the RSA public exponent" ignored)
    if(oid STREQUAL "2A864886F70D010101")
      set(type "RSA")
    endif()
  elseif(type STREQUAL "EC")
    # An uncompressed point: 04, then two coordinates of the curve's size.
    math(EXPR bits "4 * (${bits} / 8 - 1)")
  elseif(type STREQUAL "DSA" AND parameters_tag EQUAL 48)
    # Dss-Parms ::= SEQUENCE { p INTEGER, q INTEGER, g INTEGER }: the size of p.
    _tvk_der_item(p ${parameters_start} ${parameters_end} 2 "the DSA prime")
    _tvk_der_integer_bits(${p_start} ${p_end} "the DSA prime" bits)
  endif()

  if(NOT type STREQUAL "RSA" OR bits LESS TVK_REQUEST_KEY_MIN_BITS
     OR bits GREATER TVK_REQUEST_KEY_MAX_BITS)
    _tvk_key_refuse("the key is ${type}, ${bits} bits; the request key must be RSA "
      "(rsaEncryption) with a modulus of ${TVK_REQUEST_KEY_MIN_BITS} to "
      "${TVK_REQUEST_KEY_MAX_BITS} bits: the token's plaintext is encrypted with RSA-OAEP, "
      "below ${TVK_REQUEST_KEY_MIN_BITS} bits RSA is too weak, and above "
      "${TVK_REQUEST_KEY_MAX_BITS} bits the encrypted text is longer than the 477 characters "
      "that the 1000-character request token holds")
  endif()
  _tvk_sha256("${_tvk_der}" id)
  set(${out_text} "${key}" PARENT_SCOPE)
  set(${out_bits} ${bits} PARENT_SCOPE)
  set(${out_id} ${id} PARENT_SCOPE)
endfunction()

# Sets `out` to why this build is meant to ship (an Android build, a Release
# or MinSizeRel build type or configuration), or to the empty text.
function(_tvk_shipping_reason out)
  set(reason "")
  string(TOUPPER "${CMAKE_BUILD_TYPE};${CMAKE_CONFIGURATION_TYPES}" types)
  if(ANDROID)
    set(reason "an Android build")
  elseif(types MATCHES "(^|;)(RELEASE|MINSIZEREL)(;|$)")
    set(reason "a build of type Release or MinSizeRel")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

# Stops a build meant to ship whose request key (base64 `key`) is the demo
# key, unless TVK_ALLOW_DEMO_KEY is set, and then warns on every configure;
# every other build takes it silently.
function(tvk_check_demo_key key)
  _tvk_pem_base64("${_tvk_demo_request_key}" demo)
  _tvk_shipping_reason(reason)
  if(NOT key STREQUAL demo OR reason STREQUAL "")
    return()
  endif()
  # The file given, and the committed one where that is another name for it.
  get_filename_component(given "${TVK_REQUEST_KEY_FILE}" ABSOLUTE)
  set(what "The request key file ${TVK_REQUEST_KEY_FILE} is the demo key")
  if(NOT given STREQUAL _tvk_demo_request_key)
    string(APPEND what " (the key of ${_tvk_demo_request_key} under another name)")
  endif()
  set(secret "whose private half is in this repository for anyone to read")
  if(TVK_ALLOW_DEMO_KEY)
    message(WARNING "${what}, ${secret}. TVK_ALLOW_DEMO_KEY is ON, so this build, ${reason} "
      "and so meant to ship, embeds it: anyone can read every request that it sends. For demos "
      "and tests only.")
    return()
  endif()
  if(ANDROID)
    string(CONCAT how "the Gradle property tvk.requestKeyFile (gradle.properties or -P) to "
      "your own public key's PEM file (TVK_REQUEST_KEY_FILE), or, for demos and tests, "
      "tvk.allowDemoKey=true (TVK_ALLOW_DEMO_KEY=ON)")
  else()
    string(CONCAT how "TVK_REQUEST_KEY_FILE to your own public key's PEM file, or, for demos "
      "and tests, TVK_ALLOW_DEMO_KEY=ON")
  endif()
  message(FATAL_ERROR "${what}, ${secret}: ${reason}, which is meant to ship, would let "
    "anyone read every request that it sends. Set ${how}. "
    "docs/android.md, \"Production key\", makes a key pair.")
endfunction()

# The line that names the key a build embeds, so that an app's build can be
# matched to the server's key.
function(_tvk_key_line bits id out)
  set(${out} "request key: RSA ${bits} bits, sha256:${id} (${TVK_REQUEST_KEY_FILE})" PARENT_SCOPE)
endfunction()

# Checks the request key and generates <build>/generated/tvk_request_key.h:
# the key's base64 text on one line as kRequestKeyText and its modulus size
# as kRequestKeyModulusBits. Adds the folder to target's includes.
function(tvk_request_key_header target)
  tvk_check_request_key(key bits id)
  _tvk_key_line(${bits} ${id} line)
  message(STATUS "${line}")
  tvk_check_demo_key("${key}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TVK_REQUEST_KEY_FILE}")
  string(LENGTH "${key}" key_length)
  set(dir "${CMAKE_BINARY_DIR}/generated")
  file(CONFIGURE OUTPUT "${dir}/tvk_request_key.h" CONTENT
"/* Generated by cmake/RequestKey.cmake from ${TVK_REQUEST_KEY_FILE}; do not edit. */
#ifndef TVK_REQUEST_KEY_H
#define TVK_REQUEST_KEY_H
/* base64 of the request key's X.509 SubjectPublicKeyInfo, ${key_length} characters. */
static constexpr char kRequestKeyText[] = \"${key}\";
/* Bits of the key's RSA modulus. */
static constexpr int kRequestKeyModulusBits = ${bits};
#endif
" @ONLY)
  target_include_directories(${target} PRIVATE "${dir}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT TVK_REQUEST_KEY_FILE)
    message(FATAL_ERROR "usage: cmake -DTVK_REQUEST_KEY_FILE=<pem> [-DCMAKE_BUILD_TYPE=<type>] "
      "[-DANDROID=ON] [-DTVK_ALLOW_DEMO_KEY=ON] -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  get_filename_component(TVK_REQUEST_KEY_FILE "${TVK_REQUEST_KEY_FILE}" ABSOLUTE)
  tvk_check_request_key(key bits id)
  _tvk_key_line(${bits} ${id} line)
  message(STATUS "${line}")
  tvk_check_demo_key("${key}")
endif()
