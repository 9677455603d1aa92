#!/bin/sh
# Generates the de_DE.UTF-8 locale for the locale-independence tests, once.
set -eu
if locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  exit 0
fi
localedef -i de_DE -f UTF-8 de_DE.UTF-8
locale -a | grep -qix 'de_DE\.utf-\?8'
