# The tally that every script test keeps, sourced by it: what passed, what
# failed and why, and the closing line that CTest's log shows.

passed=0
failed=0

pass() { passed=$((passed + 1)); }
fail() { echo "FAIL: $1" >&2; failed=$((failed + 1)); }

# case_result NAME [PROBLEM...]: a case with its problems, if any; fails
# when it has some, so that the caller can show what the case printed.
case_result() {
  local name=$1
  shift
  if [ $# -eq 0 ]; then
    echo "PASS: $name"
    passed=$((passed + 1))
    return 0
  fi
  echo "FAIL: $name: $(IFS=";"; echo "$*")"
  failed=$((failed + 1))
  return 1
}

# Ends the test with the tally: it fails when any case failed.
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}
