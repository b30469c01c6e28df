#!/usr/bin/env bash
# scripts/install-deps while another package operation holds the package
# manager's lock, when apt fails otherwise, with nothing to install, on a
# machine without sudo and for a user whom sudo refuses. Stand-ins for id,
# sudo, dpkg-query and apt-get answer
# as the real ones do, and apt-get records what it carried out; nothing is
# installed.
#   tst_installdeps.sh PATH_TO_INSTALL_DEPS
set -uo pipefail

install_deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/tally.sh"

eval "$(apt-config shell lists Dir::State::lists/d dpkg_status Dir::State::status/f)"
lists_lock=${lists}lock
frontend_lock=$(dirname "$dpkg_status")/lock-frontend

mkdir "$work/bin" "$work/sudo" "$work/refusing-sudo" "$work/system"
# One package is missing, so that there is something to install, unless the
# marker "all-present" is there.
cat >"$work/bin/dpkg-query" <<FAKE
#!/usr/bin/env bash
[ "\${*: -1}" = xdotool ] && [ ! -e "$work/all-present" ] || printf 'install ok installed'
FAKE
# Refuses an operation (update or install) while a marker for it is there, in
# the words of the real one: a lock that another process holds ("held-", and
# in older apt's words "busy-"), a lock that it may not open ("denied-"), the
# same beside a download that failed in the held lock's words ("offline-"),
# another failure ("fails-"). A marker that holds a number refuses that many
# tries, then lets them pass; an empty one refuses every try. Like the real
# one it speaks the user's language, German here, where it is not told to
# speak English. Records each run, the time of its first refusal (in ms) and
# what it carried out.
cat >"$work/bin/apt-get" <<FAKE
#!/usr/bin/env bash
echo "\$*" >>"$work/runs"
operation=\${*: -1}
[ "\$operation" = update ] || operation=install
lock=\$([ "\$operation" = update ] && echo "$lists_lock" || echo "$frontend_lock")
held="Could not get lock \$lock. It is held by process 4242 (apt-get)"
[ "\${LC_ALL:-\${LC_MESSAGES:-\$LANG}}" != de_DE.UTF-8 ] ||
  held="Sperre \$lock konnte nicht erlangt werden. Sie wird von Prozess 4242 (apt-get) gehalten."
# refusing KIND: whether the marker KIND is there for this operation and still
# refuses.
refusing() {
  local marker=$work/\$1-\$operation
  [ -e "\$marker" ] && { [ ! -s "\$marker" ] || [ "\$(wc -l <"$work/refused")" -lt "\$(cat "\$marker")" ]; }
}
refuse() {
  [ -s "$work/first-refusal" ] || date +%s%3N >"$work/first-refusal"
  echo "\$operation" >>"$work/refused"
  printf 'E: %s\n' "\$@" >&2
  exit 100
}
echo "Reading package lists..."
! refusing held || refuse "\$held"
! refusing busy || refuse "Could not get lock \$lock - open (11: Resource temporarily unavailable)" \
  "Unable to acquire the dpkg frontend lock (\$lock), is another process using it?"
! refusing denied || refuse "Could not open lock file \$lock - open (13: Permission denied)" \
  "Unable to acquire the dpkg frontend lock (\$lock), are you root?"
! refusing offline ||
  refuse "Failed to fetch http://deb.debian.org/debian/pool/main/x/xdotool/xdotool_3.20160805.1-5_amd64.deb  Could not connect to deb.debian.org:80 - connect (11: Resource temporarily unavailable)" \
  "Could not open lock file \$lock - open (13: Permission denied)"
! refusing fails || refuse "Unable to locate package xdotool"
echo "\$*" >>"$work/done"
FAKE
# The user is root while the marker "root" is there.
cat >"$work/bin/id" <<FAKE
#!/usr/bin/env bash
[ -e "$work/root" ] && echo 0 || echo 1000
FAKE
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/sudo/sudo"
# A user who may not use sudo, in its words.
cat >"$work/refusing-sudo/sudo" <<'FAKE'
#!/usr/bin/env bash
echo "$(whoami) is not in the sudoers file." >&2
exit 1
FAKE
chmod +x "$work/bin/"* "$work/sudo/sudo" "$work/refusing-sudo/sudo"
# The system's programs without sudo, first on the PATH first.
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
  [ -d "$dir" ] && cp -sn "$dir"/* "$work/system/" 2>/dev/null
done
rm -f "$work/system/sudo"

# run_case NAME FIELD=VALUE...
#   marker      what is wrong: a marker above
#   held_tries  how many of apt-get's tries the marker refuses; every try
#               unless given
#   wait        the script's limit (OSTREL_APT_LOCK_WAIT)
#   status      what the script should exit with
#   waiting_notes, giving_up_notes
#               how often it should say that it waits, that it gives up
#   installs    how often apt-get should install the missing package
#   outputs     how often apt-get's output should be shown
# and, checked only when given:
#   user        "root"; anyone else unless given
#   sudo        "none": the system has no sudo; "refusing": it refuses this
#               user
#   apt_runs    how often apt-get should run at all
#   says        a text that the script's errors should hold
#   tells       a line that the script's output should hold
#   silent      "yes": the script should print nothing at all
run_case() {
  local name=$1 field
  local marker='' held_tries='' wait='' status='' waiting_notes='' giving_up_notes='' installs='' outputs=''
  local user='' sudo='' apt_runs='' says='' tells='' silent=''
  shift
  for field; do
    case ${field%%=*} in
      marker | held_tries | wait | status | waiting_notes | giving_up_notes | installs | outputs | \
        user | sudo | apt_runs | says | tells | silent) local "$field" ;;
      *) echo "run_case: no field ${field%%=*}" >&2; exit 2 ;;
    esac
  done
  rm -f "$work"/all-present "$work"/root "$work"/*-update "$work"/*-install \
    "$work/runs" "$work/done" "$work/refused" "$work/first-refusal"
  touch "$work/runs" "$work/done" "$work/refused"
  [ -z "$marker" ] || printf %s "$held_tries" >"$work/$marker"
  [ "$user" != root ] || touch "$work/root"
  local path=$work/bin:$work/sudo:$PATH
  [ "$sudo" != refusing ] || path=$work/bin:$work/refusing-sudo:$PATH
  [ "$sudo" != none ] || path=$work/bin:$work/system
  local got=0
  # The user reads German.
  env -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 PATH="$path" OSTREL_APT_LOCK_WAIT="$wait" \
    "$install_deps" >"$work/out" 2>"$work/err" || got=$?
  local ended
  ended=$(date +%s%3N)

  local problems=()
  [ "$got" -eq "$status" ] || problems+=("exit status $got, not $status")
  local n
  n=$(grep -c "waiting for it, at most $wait seconds" "$work/err")
  [ "$n" -eq "$waiting_notes" ] || problems+=("$n notes of waiting, not $waiting_notes")
  n=$(grep -c "still holds the package manager's lock after $wait seconds" "$work/err")
  [ "$n" -eq "$giving_up_notes" ] || problems+=("$n notes of giving up, not $giving_up_notes")
  n=$(grep -c "^install -y --no-install-recommends xdotool$" "$work/done")
  [ "$n" -eq "$installs" ] || problems+=("$n installs, not $installs")
  # Counted from apt-get's first refusal: one that gives up after its limit
  # does so no sooner, and within a few tries after it; one that does not
  # ends well within half of it; each with room for a busy machine.
  if [ -s "$work/first-refusal" ]; then
    local took=$((ended - $(cat "$work/first-refusal"))) least=0 most=$((wait * 1000 / 2))
    [ "$giving_up_notes" -eq 0 ] || least=$((wait * 1000)) most=$(((wait + 10) * 1000))
    [ "$took" -ge "$least" ] || problems+=("took $took ms from the first refusal, less than $least")
    [ "$took" -le "$most" ] || problems+=("took $took ms from the first refusal, more than $most")
  fi
  # What apt-get prints is passed on, but not again for each refused try.
  n=$(grep -c "^Reading package lists" "$work/out")
  [ "$n" -eq "$outputs" ] || problems+=("apt-get's output shown $n times, not $outputs")
  n=$(wc -l <"$work/runs")
  [ -z "$apt_runs" ] || [ "$n" -eq "$apt_runs" ] || problems+=("apt-get ran $n times, not $apt_runs")
  [ -z "$says" ] || grep -qF -- "$says" "$work/err" || problems+=("its errors do not say \"$says\"")
  [ -z "$tells" ] || grep -qxF -- "$tells" "$work/out" || problems+=("its output has no line \"$tells\"")
  [ "$silent" != yes ] || [ -z "$(cat "$work/out" "$work/err")" ] || problems+=("it printed something")
  case_result "$name" "${problems[@]}" || sed 's/^/  stderr: /' "$work/err"
}

# Refused at first, then again on a later try, then carried out; install
# after update.
run_case "lists lock released during the wait" marker=held-update held_tries=2 wait=60 \
  status=0 waiting_notes=1 giving_up_notes=0 installs=1 outputs=3 apt_runs=4
run_case "dpkg lock released during the wait" marker=held-install held_tries=2 wait=60 \
  status=0 waiting_notes=1 giving_up_notes=0 installs=1 outputs=3 apt_runs=4
run_case "lock held in older apt's words, released during the wait" marker=busy-install held_tries=2 wait=60 \
  status=0 waiting_notes=1 giving_up_notes=0 installs=1 outputs=3 apt_runs=4
run_case "lock held past the wait" marker=held-update wait=3 \
  status=100 waiting_notes=1 giving_up_notes=1 installs=0 outputs=1
run_case "another failure ends at once" marker=fails-install wait=30 \
  status=100 waiting_notes=0 giving_up_notes=0 installs=0 outputs=2
# Not root, a package database that root does not own, a read-only system:
# apt names the lock, but no one holds it.
run_case "a lock that apt may not open ends at once" marker=denied-install wait=30 \
  status=100 waiting_notes=0 giving_up_notes=0 installs=0 outputs=2 apt_runs=2 \
  "says=E: Could not open lock file $frontend_lock - open (13: Permission denied)"
run_case "a lock that apt may not open beside a failed download in the held lock's words ends at once" \
  marker=offline-install wait=30 \
  status=100 waiting_notes=0 giving_up_notes=0 installs=0 outputs=2 apt_runs=2
run_case "every package present: nothing to do" marker=all-present wait=30 \
  status=0 waiting_notes=0 giving_up_notes=0 installs=0 outputs=0 apt_runs=0 silent=yes
# A machine set up with a root password and no sudo.
run_case "no sudo: root installs" user=root sudo=none wait=30 \
  status=0 waiting_notes=0 giving_up_notes=0 installs=1 outputs=2 apt_runs=2
run_case "no sudo: anyone else is told to run it as root, at once" sudo=none wait=30 \
  status=1 waiting_notes=0 giving_up_notes=0 installs=0 outputs=0 apt_runs=0 \
  "says=to install the missing packages (xdotool), run this as root or install sudo first."
# A user who may not use sudo still learns what was missing, and sudo's own
# words are passed on.
run_case "sudo refuses: the missing packages named first" sudo=refusing wait=30 \
  status=1 waiting_notes=0 giving_up_notes=0 installs=0 outputs=0 apt_runs=0 \
  "tells=install-deps: installing the missing packages: xdotool" "says=is not in the sudoers file."

finish
