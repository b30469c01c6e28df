#!/usr/bin/env bash
# The build values that a deployment sets on the cmake command line: a value
# that is no number of its kind stops the configure step with a message that
# names the variable, and one that slips past it does not compile.
#   tst_buildvalues.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

pass() { passed=$((passed + 1)); }
fail() { echo "FAIL: $1" >&2; failed=$((failed + 1)); }

# Only the values under test differ from a loopback build.
configure() {
  rm -rf "$work/build"
  cmake -S "$source_dir" -B "$work/build" -DBUILD_TESTING=OFF \
    -DOSTREL_PORTAL_HOST=127.0.0.1 -DOSTREL_PROBE_URL=http://127.0.0.1 "$@" >"$work/out" 2>&1
}

# variable | value | accepted
cases=(
  "OSTREL_TRANSFER_TIMEOUT_MS|4294967296|no"
  "OSTREL_TRANSFER_TIMEOUT_MS|2147483648|no"
  "OSTREL_TRANSFER_TIMEOUT_MS|0|no"
  "OSTREL_TRANSFER_TIMEOUT_MS|-1|no"
  "OSTREL_TRANSFER_TIMEOUT_MS|30s|no"
  "OSTREL_TRANSFER_TIMEOUT_MS|99999999999999999999999|no"
  "OSTREL_TRANSFER_TIMEOUT_MS|2147483647|yes"
  "OSTREL_PORTAL_PORT|70000|no"
  "OSTREL_PORTAL_PORT|65536|no"
  "OSTREL_PORTAL_PORT|0|no"
  "OSTREL_PORTAL_PORT|8080x|no"
  "OSTREL_PORTAL_PORT|0x50|no"
  "OSTREL_PORTAL_PORT|65535|yes"
)
for case in "${cases[@]}"; do
  IFS='|' read -r variable value accepted <<<"$case"
  name="$variable=$value"
  if configure "-D$variable=$value"; then
    [ "$accepted" = yes ] && pass || fail "$name configured"
  elif [ "$accepted" = yes ]; then
    fail "$name refused: $(cat "$work/out")"
  elif grep -q "$variable must be" "$work/out"; then
    pass
  else
    fail "$name refused without naming the variable: $(cat "$work/out")"
  fi
done

# Past the configure step, a number that does not fit its constant is a
# compile error, never another value.
for value in 4294967296 0; do
  sed -e "s/@OSTREL_TRANSFER_TIMEOUT_MS@/$value/" -e 's/@OSTREL_PORTAL_PORT@/8080/' -e 's/@[A-Z_]*@/x/' \
    "$source_dir/cmake/OstrelConfig.h.in" >"$work/OstrelConfig.h"
  if echo '#include "OstrelConfig.h"' | c++ -std=c++17 -fsyntax-only -I"$work" -x c++ - 2>/dev/null; then
    fail "a deadline of $value compiled"
  else
    pass
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
