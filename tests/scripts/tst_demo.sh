#!/usr/bin/env bash
# scripts/demo, run from a checkout of stand-ins: install-deps, the built
# forget-session, portal-sim and client, and cmake on the PATH, record what
# they were run with. Nothing is installed or built, and the user's settings
# are a temporary home's.
#   tst_demo.sh PATH_TO_DEMO
set -uo pipefail

demo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/tally.sh"

checkout=$work/checkout
demo_config=$checkout/build-demo/demo-config
mkdir -p "$checkout/scripts" "$checkout/build-demo/tools" "$checkout/build-demo/shell" "$work/bin" "$work/home"
cp "$demo" "$checkout/scripts/demo"

# Each stand-in records its run, with the settings folder that it was given
# (name, a tab, folder), and then does what follows.
stand_in() {
  local name=$1 file=$2 then=${3:-}
  cat >"$file" <<FAKE
#!/usr/bin/env bash
printf '%s\t%s\n' "$name" "\${XDG_CONFIG_HOME-(not set)}" >>"$work/runs"
$then
FAKE
  chmod +x "$file"
}
stand_in install-deps "$checkout/scripts/install-deps"
stand_in cmake "$work/bin/cmake"
stand_in forget-session "$checkout/build-demo/tools/forget-session"
stand_in ostrel "$checkout/build-demo/shell/ostrel"
# Listens until the demo ends it, unless the marker "port-taken" is there.
stand_in portal-sim "$checkout/build-demo/tools/portal-sim" "$(cat <<FAKE
if [ -e "$work/port-taken" ]; then
  echo "portal-sim: cannot listen on 127.0.0.1:\$2" >&2
  exit 1
fi
echo \$\$ >"$work/portal-pid"
echo "portal-sim: listening on http://127.0.0.1:\$2"
exec sleep 300
FAKE
)"

# ends PID: whether the process ends, looking up to 100 times, 0.1 s apart: a
# signalled process may take a moment to go on a busy machine. One that has
# ended but is not yet reaped has ended.
ends() {
  for _ in $(seq 100); do
    if ! kill -0 "$1" 2>/dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# run_case NAME FIELD=VALUE...
#   user_config  the user's settings folder: "set" in XDG_CONFIG_HOME, or
#                "unset" (then it is the home's .config)
#   port         "free", or "taken": the simulated portal cannot listen
#   status       what the demo should exit with
#   programs     forget-session and the client (ostrel): which of them
#                should run, in that order
run_case() {
  local name=$1 field user_config='' port='' status='' programs=''
  shift
  for field; do
    case ${field%%=*} in
      user_config | port | status | programs) local "$field" ;;
      *) echo "run_case: no field ${field%%=*}" >&2; exit 2 ;;
    esac
  done
  rm -f "$work/runs" "$work/port-taken" "$work/portal-pid" "$work/output"
  touch "$work/runs"
  [ "$port" = free ] || touch "$work/port-taken"
  local user=(env -u XDG_CONFIG_HOME HOME="$work/home" PATH="$work/bin:$PATH")
  [ "$user_config" = unset ] || user+=(XDG_CONFIG_HOME="$work/home/settings")

  # What the demo prints is read through a pipe, to the end: the demo's view
  # of the portal's log (a tail of it) writes there too, until the portal ends.
  mkfifo "$work/output"
  cat "$work/output" >"$work/printed" &
  local reader=$! got=0
  (cd "$work/home" && "${user[@]}" "$checkout/scripts/demo" >"$work/output" 2>&1) || got=$?

  local problems=()
  [ "$got" -eq "$status" ] || problems+=("exit status $got, not $status")
  local ran folder
  ran=$(awk -F '\t' '$1 == "forget-session" || $1 == "ostrel" { print $1 }' "$work/runs" | paste -sd ' ')
  [ "$ran" = "$programs" ] || problems+=("ran \"$ran\", not \"$programs\"")
  while IFS= read -r folder; do
    [ "$folder" = "$demo_config" ] || problems+=("given the settings folder $folder")
  done < <(awk -F '\t' '$1 == "forget-session" || $1 == "ostrel" { print $2 }' "$work/runs" | sort -u)
  # The simulated portal ends with the demo, and so does what shows its log.
  if [ -e "$work/portal-pid" ] && ! ends "$(cat "$work/portal-pid")"; then
    problems+=("the simulated portal still runs")
    kill "$(cat "$work/portal-pid")"
  fi
  wait "$reader"
  [ "$port" = free ] || grep -q "is not listening" "$work/printed" || problems+=("the demo did not say why it stopped")

  case_result "$name" "${problems[@]}" || {
    sed 's/^/  printed: /' "$work/printed"
    sed 's/^/  ran: /' "$work/runs"
  }
}

run_case "the user's settings folder in XDG_CONFIG_HOME" user_config=set port=free status=0 \
  "programs=forget-session ostrel"
run_case "the user's settings folder in the home" user_config=unset port=free status=0 \
  "programs=forget-session ostrel"
run_case "the port taken: no client" user_config=set port=taken status=1 programs=forget-session

finish
