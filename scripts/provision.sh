#!/usr/bin/env bash
# Sets a Debian machine up for this repository, as root: installs with apt-get
# what is missing for a task and, for the test task only, generates the test
# locale. Quiet and quick when everything is there already, so it can run
# before every command.
#
#   bash scripts/provision.sh demo    what scripts/demo.sh needs
#   bash scripts/provision.sh test    what every stage of scripts/test.sh needs (the default)
#   bash scripts/provision.sh bench   what scripts/bench.sh and scripts/bench-jvm.sh need
#   bash scripts/provision.sh bench-arm64   what TVK_BENCH_ARCH=arm64 scripts/bench.sh needs
#
# The daily loop (cmake --workflow --preset dev) installs nothing: run this once,
# as root, on a new machine.
set -euo pipefail

task=${1:-test}
# unicode-data: the token reader's table of hidden characters is made from its files.
base=(build-essential cmake ninja-build git openjdk-17-jdk-headless libssl-dev unicode-data)
tests=(libgtest-dev libfec-dev junit5 locales openssl)  # openssl: request keys made by tests
case $task in
  demo) packages=("${base[@]}") ;;
  bench) packages=("${base[@]}" libbenchmark-dev libfec-dev libgtest-dev) ;;
  bench-arm64)
    packages=("${base[@]}" g++-aarch64-linux-gnu qemu-user)
    arm64=(libbenchmark-dev:arm64 libfec-dev:arm64 libssl-dev:arm64 libgtest-dev:arm64)
    ;;
  test)
    packages=("${base[@]}" "${tests[@]}"
      clang libclang-rt-14-dev clang-format clang-tidy    # sanitizers, fuzzers, lint
      python3 python3-cryptography                        # token vectors, Python reader
      dpkg-dev lintian mandoc man-db bash-completion      # the server's Debian packages
      g++-aarch64-linux-gnu qemu-user)                     # the aarch64 stage
    # The aarch64 stage's target libraries and JVM, from Debian multiarch. The
    # arm64 OpenJDK must match the host's version (Multi-Arch: same), so
    # installing it may upgrade the host's.
    arm64=(openjdk-17-jre-headless:arm64 libgtest-dev:arm64 libfec-dev:arm64 libssl-dev:arm64
      libbenchmark-dev:arm64)  # the arm64 build also builds the benchmarks
    ;;
  *)
    echo "usage: bash scripts/provision.sh [demo|test|bench|bench-arm64]" >&2
    exit 64
    ;;
esac

# Prints each package of "$@" that is not installed. A name without an
# architecture means the host's: dpkg is asked about "pkg:<host arch>", since a
# bare name also matches another architecture's copy of a Multi-Arch package
# (an installed libfec-dev:arm64 would hide a missing libfec-dev). A package of
# Architecture "all" (junit5, locales) has no copy per architecture and is
# asked about by its bare name, whose answer is then that one package.
host_arch=$(dpkg --print-architecture)
installed() {
  local pkg=$1
  case $pkg in
    *:*) dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -qx 'install ok installed' ;;
    *)
      dpkg-query -W -f='${Status}\n' "$pkg:$host_arch" 2>/dev/null |
        grep -qx 'install ok installed' ||
        dpkg-query -W -f='${Status} ${Architecture}\n' "$pkg" 2>/dev/null |
        grep -qx 'install ok installed all'
      ;;
  esac
}
missing() {
  local pkg
  for pkg in "$@"; do
    installed "$pkg" || echo "$pkg"
  done
}

updated=0
install() {
  [ $# -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "provision: missing packages: $*; run this script as root" >&2
    exit 1
  fi
  echo "provision: installing $*"
  export DEBIAN_FRONTEND=noninteractive
  if [ $updated -eq 0 ]; then
    apt-get update -qq >/dev/null
    updated=1
  fi
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

mapfile -t todo < <(missing "${packages[@]}")
install "${todo[@]}"

if [ -n "${arm64+x}" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "provision: adding the arm64 architecture"
    dpkg --add-architecture arm64
    updated=0  # the package index must be read again
  fi
  mapfile -t todo < <(missing "${arm64[@]}")
  install "${todo[@]}"
fi

# The bridge tests' locale with a decimal comma (TVK_TEST_LOCALE's default).
if [ "$task" = test ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "provision: the de_DE.UTF-8 locale is missing; run this script as root" >&2
    exit 1
  fi
  echo "provision: generating the de_DE.UTF-8 locale"
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
