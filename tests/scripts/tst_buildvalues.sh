#!/usr/bin/env bash
# The build values that a deployment sets on the cmake command line: a value
# that is no number of its kind stops the configure step with a message that
# names the variable, and one that slips past it does not compile.
#   tst_buildvalues.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/tally.sh"

# configure VARIABLE VALUE: the configure step with VARIABLE=VALUE; only the
# values under test differ from a loopback build. What it says goes to
# $work/out.
configure() {
  rm -rf "$work/build"
  cmake -S "$source_dir" -B "$work/build" -DBUILD_TESTING=OFF \
    -DOSTREL_PORTAL_HOST=127.0.0.1 -DOSTREL_PROBE_URL=http://127.0.0.1 "-D$1=$2" >"$work/out" 2>&1
}

# compile VARIABLE VALUE: compiles the generated header as if VALUE had
# slipped past the configure step, the other numbers valid.
compile() {
  sed -e "s/@$1@/$2/" -e 's/@OSTREL_TRANSFER_TIMEOUT_MS@/30000/' -e 's/@OSTREL_PORTAL_PORT@/8080/' \
    -e 's/@[A-Z_]*@/x/' "$source_dir/cmake/OstrelConfig.h.in" >"$work/OstrelConfig.h"
  echo '#include "OstrelConfig.h"' | c++ -std=c++17 -fsyntax-only -I"$work" -x c++ - >"$work/out" 2>&1
}

# step | variable | value | accepted
cases=(
  "configure|OSTREL_TRANSFER_TIMEOUT_MS|4294967296|no"
  "configure|OSTREL_TRANSFER_TIMEOUT_MS|2147483648|no"
  "configure|OSTREL_TRANSFER_TIMEOUT_MS|0|no"
  "configure|OSTREL_TRANSFER_TIMEOUT_MS|-1|no"
  "configure|OSTREL_TRANSFER_TIMEOUT_MS|30s|no"
  "configure|OSTREL_TRANSFER_TIMEOUT_MS|99999999999999999999999|no"
  "configure|OSTREL_TRANSFER_TIMEOUT_MS|2147483647|yes"
  "configure|OSTREL_PORTAL_PORT|70000|no"
  "configure|OSTREL_PORTAL_PORT|65536|no"
  "configure|OSTREL_PORTAL_PORT|0|no"
  "configure|OSTREL_PORTAL_PORT|8080x|no"
  "configure|OSTREL_PORTAL_PORT|0x50|no"
  "configure|OSTREL_PORTAL_PORT|65535|yes"
  # Past the configure step, a number that does not fit its constant is a
  # compile error, never another value: 2^32 past a valid one, which it
  # would silently become.
  "compile|OSTREL_TRANSFER_TIMEOUT_MS|4294967297|no"
  "compile|OSTREL_TRANSFER_TIMEOUT_MS|0|no"
  "compile|OSTREL_TRANSFER_TIMEOUT_MS|1|yes"
  "compile|OSTREL_PORTAL_PORT|4294975376|no"
  "compile|OSTREL_PORTAL_PORT|0|no"
  "compile|OSTREL_PORTAL_PORT|8080|yes"
)
for case in "${cases[@]}"; do
  IFS='|' read -r step variable value accepted <<<"$case"
  name="$step $variable=$value"
  if "$step" "$variable" "$value"; then
    [ "$accepted" = yes ] && pass || fail "$name accepted"
  elif [ "$accepted" = yes ]; then
    fail "$name refused: $(cat "$work/out")"
  elif [ "$step" = compile ] || grep -q "$variable must be" "$work/out"; then
    pass
  else
    fail "$name refused without naming the variable: $(cat "$work/out")"
  fi
done

finish
