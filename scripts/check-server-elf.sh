#!/usr/bin/env bash
# Reads installed server binaries as a distribution's hardening check does, and fails on
# any property missing:
#   bash scripts/check-server-elf.sh PROGRAM... ARCHIVE.a...
#   bash scripts/check-server-elf.sh --self-test
# A program must be
#   PIE          ET_DYN with DF_1_PIE in DT_FLAGS_1
#   full RELRO   a GNU_RELRO segment and BIND_NOW (DT_BIND_NOW, DF_BIND_NOW or DF_1_NOW)
#   NX           a GNU_STACK segment that is not executable
#   guarded      an import of __stack_chk_fail
#   fortified    if it imports any libc function that has a __NAME_chk form, other than
#                memcpy, memmove and memset alone, at least one __*_chk import; and none
#                of the printf family plain (see below)
# An archive: on x86-64, every function of its objects that takes the address of a local
# reads the stack canary (elsewhere: some object references __stack_chk_fail), and the
# fortify rule over all of its objects together. -fstack-protector-strong guards just the
# functions with local arrays or addresses of locals, so an object without any rightly has
# no __stack_chk_fail, and "every object" would be the wrong rule.
#
# The protectable functions are read from the C library the compiler links against (every
# __NAME_chk it defines), so the list follows the libc. A plain memcpy, read or snprintf
# beside the _chk forms is expected: the compiler calls the _chk form only where it knows
# the destination's size, and leaves the other calls to libc unchecked. Those are listed,
# not failed: the binary cannot tell a call the compiler could not protect from one built
# without FORTIFY. memcpy, memmove and memset are also what the compiler emits itself for
# copies and zeroing, so a binary that imports only those shows nothing either way. The
# printf family can tell: with _FORTIFY_SOURCE >= 2 glibc's headers send every call under
# GCC to __printf_chk & co., so a plain printf in a GCC-built binary comes from an object
# built without FORTIFY, and fails. Under clang (before glibc 2.40) the variadic ones are
# not redirected in C++, so where .comment names clang they are listed only.
#
# --self-test builds a small program and archive hardened, then without each property in
# turn, and checks that the hardened ones pass and that each of the others fails on its
# property alone.
set -euo pipefail
export LC_ALL=C

# Called by the code the compiler emits itself (copying and zeroing objects, loops it
# recognises, std::char_traits), never in a _chk form, so they alone show nothing.
compiler_emitted=" memcpy memmove memset "
# The printf family: always redirected under GCC once FORTIFY is on.
always_redirected=" printf fprintf vprintf vfprintf dprintf vdprintf asprintf vasprintf
  obstack_printf obstack_vprintf syslog vsyslog wprintf fwprintf vwprintf vfwprintf "

# Names of the functions that have a __NAME_chk form in the C library.
protectable_functions() {
  local libc
  libc=$(${CC:-cc} -print-file-name=libc.so.6 2>/dev/null || true)
  if [ ! -f "$libc" ]; then
    echo "cannot find libc.so.6 (set CC to the compiler that built the binaries)" >&2
    return 1
  fi
  readelf --dyn-syms -W "$libc" | awk '$7 != "UND" {print $8}' | sed 's/@.*//' |
    sed -n 's/^__\(.*\)_chk$/\1/p' | grep -vx 'stack\|fdelt' | sort -u
}

# Undefined symbols without their version: of a program's dynamic table (--dyn-syms) or
# of every object of an archive together (-s).
imports() {
  readelf "$1" -W "$2" | awk '$7 == "UND" && $8 != "" {print $8}' | sed 's/@.*//' | sort -u
}

failures=0
fail() {
  echo "  FAIL  $*"
  failures=$((failures + 1))
}
pass() { echo "  ok    $*"; }

# The fortify rule over one list of imports ($1, a file); $2 is "clang" where the printf
# family may be left plain.
check_fortify() {
  local list=$1 compiler=$2 f chk=() plain=() bare=() printf_plain=()
  while read -r f; do chk+=("$f"); done < <(grep -E '^__.+_chk$' "$list" | grep -vx '__stack_chk_fail')
  while read -r f; do
    if grep -qx "__${f}_chk" "$list"; then
      plain+=("$f")
    else
      bare+=("$f")
    fi
  done < <(comm -12 "$list" "$protectable")
  if [ $((${#plain[@]} + ${#bare[@]} + ${#chk[@]})) -eq 0 ]; then
    pass "FORTIFY: no protectable call"
    return
  fi
  if [ ${#chk[@]} -eq 0 ]; then
    local calls=("${plain[@]}" "${bare[@]}") telling=()
    for f in "${calls[@]}"; do
      case "$compiler_emitted" in *" $f "*) ;; *) telling+=("$f") ;; esac
    done
    if [ ${#telling[@]} -eq 0 ]; then
      pass "FORTIFY: nothing to check: only ${calls[*]}, which the compiler emits itself"
    else
      fail "FORTIFY: calls ${calls[*]} and imports no _chk function"
    fi
    return
  fi
  pass "FORTIFY: ${#chk[@]} _chk imports: ${chk[*]}"
  [ ${#plain[@]} -eq 0 ] || echo "        also plain, for calls of a size not known: ${plain[*]}"
  [ ${#bare[@]} -eq 0 ] || echo "        only plain, no call of a known size: ${bare[*]}"
  for f in "${plain[@]}" "${bare[@]}"; do
    case "$always_redirected" in *" $f "*) printf_plain+=("$f") ;; esac
  done
  [ ${#printf_plain[@]} -ne 0 ] || return 0
  if [ "$compiler" = clang ]; then
    echo "        the printf family plain (clang does not redirect it in C++): ${printf_plain[*]}"
  else
    fail "FORTIFY: ${printf_plain[*]} plain: an object built without FORTIFY"
  fi
}

# "clang" if the .comment of the file (of any object, for an archive) names clang.
compiler_of() {
  if readelf -p .comment "$1" 2>/dev/null | grep -q 'clang version'; then
    echo clang
  else
    echo gcc
  fi
}

check_program() {
  local bin=$1 header dynamic segments stack relro=no now=no
  echo "$bin"
  header=$(readelf -hW "$bin")
  dynamic=$(readelf -dW "$bin")
  segments=$(readelf -lW "$bin")
  if grep -q 'Type:[[:space:]]*DYN' <<<"$header" && grep -q 'FLAGS_1).*PIE' <<<"$dynamic"; then
    pass "PIE: ET_DYN, DF_1_PIE"
  else
    fail "PIE: not a position-independent executable (ET_DYN with DF_1_PIE)"
  fi
  grep -q 'GNU_RELRO' <<<"$segments" && relro=yes
  grep -qE '\(BIND_NOW\)|\(FLAGS\).* BIND_NOW|\(FLAGS_1\).* NOW' <<<"$dynamic" && now=yes
  if [ $relro = yes ] && [ $now = yes ]; then
    pass "RELRO: full (GNU_RELRO, BIND_NOW)"
  else
    fail "RELRO: GNU_RELRO $relro, BIND_NOW $now"
  fi
  stack=$(awk '$1 == "GNU_STACK" {print $7}' <<<"$segments")
  if [ -z "$stack" ]; then
    fail "NX: no GNU_STACK segment (the stack is executable)"
  elif [[ "$stack" == *E* ]]; then
    fail "NX: GNU_STACK is $stack"
  else
    pass "NX: GNU_STACK $stack"
  fi
  imports --dyn-syms "$bin" >"$scratch/imports"
  if grep -qx '__stack_chk_fail' "$scratch/imports"; then
    pass "stack protector: imports __stack_chk_fail"
  else
    fail "stack protector: no __stack_chk_fail import"
  fi
  check_fortify "$scratch/imports" "$(compiler_of "$bin")"
}

# The functions of an archive's x86-64 objects that take the address of a slot of their own
# frame (mov %rsp,REG or lea N(%rsp); N(%rbp) after mov %rsp,%rbp) and never read the canary
# (%fs:0x28), as "MEMBER: FUNCTION"; a function's .cold part counts with it.
unguarded_functions() {
  objdump -d --no-show-raw-insn "$1" | awk '
    /^[^ \t].*:[ \t]+file format/ { member = $1; sub(/:$/, "", member) }
    /^[0-9a-f]+ <.+>:$/ {
      fn = $2; sub(/^</, "", fn); sub(/>:$/, "", fn); sub(/\.cold(\.[0-9]+)?$/, "", fn)
      key = member ": " fn; keys[key] = 1; frame = 0
    }
    /\tmov +%rsp,%rbp$/ { frame = 1 }
    /\tmov +%rsp,%r/ && !/%rsp,%rbp$/ { address[key] = 1 }
    /\tlea +[^,]*\(%rsp\)/ || (frame && /\tlea +[^,]*\(%rbp\)/) { address[key] = 1 }
    /%fs:0x28/ { canary[key] = 1 }
    END { for (k in keys) if ((k in address) && !(k in canary)) print k }' | sort | c++filt
}

# An archive's stack protector. -fstack-protector-strong guards the functions that have
# local arrays or take the address of a local, so an object with none of them rightly has
# no __stack_chk_fail. On x86-64 each such function must read the canary; elsewhere at
# least one object must reference __stack_chk_fail.
check_archive() {
  local lib=$1 objects machine name bare=() unguarded=()
  echo "$lib"
  objects=$(readelf -sW "$lib" | grep -c '^File: ' || true)
  if [ "$objects" -eq 0 ]; then
    fail "no objects"
    return
  fi
  # readelf prints each member's table under "File: LIB(MEMBER)".
  while read -r name; do bare+=("$name"); done < <(readelf -sW "$lib" | awk '
    /^File: / {
      if (member != "" && !guard) print member
      member = $2; sub(/^.*\(/, "", member); sub(/\)$/, "", member); guard = 0
    }
    $7 == "UND" && $8 == "__stack_chk_fail" { guard = 1 }
    END { if (member != "" && !guard) print member }')
  local guarded="$((objects - ${#bare[@]})) of $objects objects reference __stack_chk_fail"
  machine=$(readelf -hW "$lib" | awk -F: '/Machine:/ {print $2; exit}')
  if [[ "$machine" == *X86-64* ]]; then
    while read -r name; do unguarded+=("$name"); done < <(unguarded_functions "$lib")
    if [ ${#unguarded[@]} -eq 0 ]; then
      pass "stack protector: every function with the address of a local reads the canary; $guarded"
    else
      fail "stack protector: ${#unguarded[@]} functions take the address of a local and read no canary; $guarded"
      printf '        %s\n' "${unguarded[@]:0:5}"
      [ ${#unguarded[@]} -le 5 ] || echo "        and $((${#unguarded[@]} - 5)) more"
    fi
  elif [ ${#bare[@]} -lt "$objects" ]; then
    pass "stack protector: $guarded"
  else
    fail "stack protector: no object references __stack_chk_fail"
  fi
  [ ${#bare[@]} -eq 0 ] || echo "        without __stack_chk_fail: ${bare[*]}"
  imports -s "$lib" >"$scratch/imports"
  check_fortify "$scratch/imports" "$(compiler_of "$lib")"
}

main_check() {
  local file
  failures=0
  for file in "$@"; do
    if [ ! -f "$file" ]; then
      fail "$file: no such file"
    elif [[ "$file" == *.a ]]; then
      check_archive "$file"
    else
      check_program "$file"
    fi
  done
  [ "$failures" -eq 0 ]
}

# The checker against programs and archives it builds: hardened they pass; without each
# property they fail on that property, and on that one only.
self_test() {
  local cxx=${CXX:-c++}
  cat >"$scratch/probe.cpp" <<'EOF'
#include <cstdio>
#include <cstring>
void Other(const char *);
// A local array (stack protector) and printf with a format (__printf_chk).
int main(int argc, char **argv) {
  char name[32];
  std::memcpy(name, argv[0], std::strlen(argv[0]) % sizeof name);
  name[argc % sizeof name] = '\0';
  std::printf("%s %d\n", name, argc);
  Other(name);
  return 0;
}
EOF
  cat >"$scratch/other.cpp" <<'EOF'
#include <cstdio>
#include <cstring>
void Other(const char *text) {
  char copy[16];
  std::strncpy(copy, text, sizeof copy - 1);
  copy[sizeof copy - 1] = '\0';
  std::printf("%s\n%d", copy, 1);
}
EOF
  local base=(-O2 -fPIE -fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  # shellcheck disable=SC2054  # the commas belong to the linker options
  local linked=(-pie -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  # name | flags for both objects and the link | flags for other.cpp alone | the failure
  local cases=(
    "hardened|||"
    "no-pie|-fno-PIE -no-pie||PIE:"
    "no-relro|-Wl,-z,norelro||RELRO:"
    "lazy|-Wl,-z,lazy||RELRO:"
    "execstack|-Wl,-z,execstack||NX:"
    "no-stack-protector|-fno-stack-protector||stack protector:"
    "no-fortify|-U_FORTIFY_SOURCE||FORTIFY:"
    "one-object-unfortified||-U_FORTIFY_SOURCE|FORTIFY: printf plain"
    "archive.a|||"
    "archive-one-unguarded.a||-fno-stack-protector|stack protector: 1 functions take"
    "archive-unfortified.a|-U_FORTIFY_SOURCE||FORTIFY:"
  )
  local entry name flags other expected file out status failed problems=0
  for entry in "${cases[@]}"; do
    IFS='|' read -r name flags other expected <<<"$entry"
    # Under clang the plain printf is listed, not failed (above).
    if [ "$expected" = "FORTIFY: printf plain" ] && "$cxx" --version | grep -q clang; then
      expected=""
    fi
    file=$scratch/$name
    # shellcheck disable=SC2086  # the flags are words
    if ! {
      "$cxx" -c "${base[@]}" $flags "$scratch/probe.cpp" -o "$scratch/probe.o" &&
        "$cxx" -c "${base[@]}" $flags $other "$scratch/other.cpp" -o "$scratch/other.o" &&
        if [[ "$name" == *.a ]]; then
          ar rcs "$file" "$scratch/probe.o" "$scratch/other.o"
        else
          "$cxx" "${linked[@]}" $flags "$scratch/probe.o" "$scratch/other.o" -o "$file"
        fi
    } 2>"$scratch/cc.err"; then
      echo "self-test: cannot build the $name probe:"
      cat "$scratch/cc.err"
      return 1
    fi
    out=$(main_check "$file" 2>&1) && status=0 || status=$?
    failed=$(grep -c '  FAIL ' <<<"$out" || true)
    if [ -z "$expected" ]; then
      if [ "$status" -ne 0 ]; then
        echo "self-test: the $name probe should pass:"
        echo "$out"
        problems=$((problems + 1))
      else
        echo "self-test: $name passes"
      fi
    elif [ "$status" -eq 0 ] || [ "$failed" -ne 1 ] || ! grep -qF "  FAIL  $expected" <<<"$out"; then
      echo "self-test: the $name probe should fail on '$expected' alone:"
      echo "$out"
      problems=$((problems + 1))
    else
      echo "self-test: $name fails: $(grep '  FAIL ' <<<"$out" | sed "s/^ *FAIL *//; s|$scratch/||g")"
    fi
  done
  if [ "$problems" -ne 0 ]; then
    echo "self-test: $problems cases wrong"
    return 1
  fi
  echo "self-test: passed"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
protectable=$scratch/protectable
protectable_functions >"$protectable"

if [ "${1:-}" = --self-test ]; then
  self_test
elif [ $# -eq 0 ]; then
  echo "usage: $0 PROGRAM|ARCHIVE.a... | --self-test" >&2
  exit 2
elif main_check "$@"; then
  echo "hardening: every property present"
else
  echo "hardening: $failures properties missing"
  exit 1
fi
