#!/usr/bin/env bash
# scripts/install-deps while another package operation holds the package
# manager's lock. A stand-in apt-get fails as the real one does while a lock
# is held, and records what it carried out; nothing is installed.
#   tst_installdeps.sh PATH_TO_INSTALL_DEPS
set -uo pipefail

install_deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

eval "$(apt-config shell lists Dir::State::lists/d dpkg_status Dir::State::status/f)"
lists_lock=${lists}lock
frontend_lock=$(dirname "$dpkg_status")/lock-frontend

mkdir "$work/bin"
# One package is missing, so that there is something to install.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
[ "${*: -1}" = xdotool ] || printf 'install ok installed'
FAKE
# Refuses an operation while its marker is there (a held lock or another
# failure), in the words of the real one, and records what it carried out.
cat >"$work/bin/apt-get" <<FAKE
#!/usr/bin/env bash
operation=\${*: -1}
[ "\$operation" = update ] || operation=install
echo "Reading package lists..."
if [ -e "$work/held-\$operation" ]; then
  lock=\$([ "\$operation" = update ] && echo "$lists_lock" || echo "$frontend_lock")
  echo "E: Could not get lock \$lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
if [ -e "$work/fails-\$operation" ]; then
  echo "E: Unable to locate package xdotool" >&2
  exit 100
fi
echo "\$*" >>"$work/done"
FAKE
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

# run_case NAME MARKER SECONDS_HELD WAIT STATUS WAITING_NOTES GIVE_UP_NOTES INSTALLS OUTPUTS
# MARKER is there for SECONDS_HELD (for good when empty); WAIT is the
# script's limit; the rest is what the user reads and what apt-get did.
run_case() {
  local name=$1 marker=$2 held_for=$3 wait=$4 status=$5 waiting=$6 giving_up=$7 installs=$8 outputs=$9
  rm -f "$work"/held-* "$work"/fails-* "$work/done"
  touch "$work/done"
  [ -z "$marker" ] || touch "$work/$marker"
  [ -z "$held_for" ] || (sleep "$held_for"; rm -f "$work/$marker") &
  local got=0 started=$SECONDS
  PATH="$work/bin:$PATH" OSTREL_APT_LOCK_WAIT=$wait "$install_deps" >"$work/out" 2>"$work/err" || got=$?
  local took=$((SECONDS - started))
  wait

  local problems=()
  [ "$got" -eq "$status" ] || problems+=("exit status $got, not $status")
  local n
  n=$(grep -c "waiting for it, at most $wait seconds" "$work/err")
  [ "$n" -eq "$waiting" ] || problems+=("$n notes of waiting, not $waiting")
  n=$(grep -c "still holds the package manager's lock after $wait seconds" "$work/err")
  [ "$n" -eq "$giving_up" ] || problems+=("$n notes of giving up, not $giving_up")
  n=$(grep -c "^install -y --no-install-recommends xdotool$" "$work/done")
  [ "$n" -eq "$installs" ] || problems+=("$n installs, not $installs")
  [ "$took" -le $((wait + 5)) ] || problems+=("took $took s")
  # What apt-get prints is passed on, but not again for each refused try.
  n=$(grep -c "^Reading package lists" "$work/out")
  [ "$n" -eq "$outputs" ] || problems+=("apt-get's output shown $n times, not $outputs")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS: $name"
    passed=$((passed + 1))
  else
    echo "FAIL: $name: $(IFS=";"; echo "${problems[*]}")"
    sed 's/^/  stderr: /' "$work/err"
    failed=$((failed + 1))
  fi
}

# Refused at first, then again on later tries, then carried out; install
# after update.
run_case "lists lock released during the wait" held-update 5 30 0 1 0 1 3
run_case "dpkg lock released during the wait" held-install 5 30 0 1 0 1 3
run_case "lock held past the wait" held-update "" 3 100 1 1 0 1
run_case "another failure ends at once" fails-install "" 30 100 0 0 0 2

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
