#!/usr/bin/env bash
# What a built tree installs and packs: `cmake --install` into a temporary
# DESTDIR puts exactly the program, its desktop entry and its icon under the
# prefix; the entry passes desktop-file-validate and names the program and the
# icon; the icon is the program's emblem. `cpack -G DEB` makes a package of
# the same files under /usr, named and versioned <version>-<revision> as the
# build says, whose Depends dpkg-shlibdeps found from the program's libraries
# and which recommends a Chinese font; its program is hardened as Debian's
# own are (full RELRO, stack protector, PIE). With --start (only for a build
# whose portal is on this machine), the program of the unpacked package
# starts on a screen of the test's own, and its window carries the class that
# the entry's StartupWMClass names.
#   tst_package.sh SOURCE_DIR BUILD_DIR VERSION REVISION [--start]
# VERSION and REVISION are the build's: the project's version and
# OSTREL_PACKAGE_REVISION.
set -uo pipefail

source_dir=$1
build_dir=$2
version=$3-$4
start=${5:-}
work=$(mktemp -d)
program_pid=
screen_pid=
cleanup() {
  local pid
  for pid in $program_pid $screen_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/tally.sh"
# check DESCRIPTION COMMAND...: passes when the command succeeds.
check() {
  local description=$1
  shift
  if "$@"; then pass; else fail "$description"; fi
}

# The files, not the folders, under a root, relative to it and sorted.
files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }
# The value of a key of an entry's [Desktop Entry] group ("Comment[zh_CN]").
entry_key() { sed -n "/^\[Desktop Entry\]/,/^\[/ s/^$(sed 's/[][]/\\&/g' <<<"$2")=//p" "$1"; }

# installed_files_are ROOT PREFIX WHAT: under ROOT, the program, its entry
# and its icon at PREFIX, and nothing else.
installed_files_are() {
  local root=$1 prefix=$2 what=$3 expected found
  expected=$(printf '%s\n' "$prefix/bin/ostrel" "$prefix/share/applications/ostrel.desktop" \
    "$prefix/share/icons/hicolor/64x64/apps/ostrel.png" | sort)
  found=$(files_under "$root")
  [ "$found" = "$expected" ] && return
  printf '%s holds:\n%s\n' "$what" "$found" >&2
  return 1
}

# --- cmake --install, at another prefix than the package's
root=$work/root
prefix=opt/ostrel
if DESTDIR=$root cmake --install "$build_dir" --prefix "/$prefix" >"$work/install.log" 2>&1; then
  pass
else
  fail "cmake --install failed: $(cat "$work/install.log")"
fi
check "the install holds other files than the program, its entry and its icon" \
  installed_files_are "$root" "$prefix" "The install"

entry=$root/$prefix/share/applications/ostrel.desktop
icon=$root/$prefix/share/icons/hicolor/64x64/apps/ostrel.png
if validation=$(desktop-file-validate "$entry" 2>&1) && [ -z "$validation" ]; then
  pass
else
  fail "desktop-file-validate: $validation"
fi

# key | value that the entry must give
for expectation in \
  "Type|Application" "Name|Ostrel" "Exec|ostrel" "TryExec|ostrel" "Icon|$(basename "$icon" .png)" \
  "Terminal|false" "Categories|Network;"; do
  IFS='|' read -r key value <<<"$expectation"
  check "the entry's $key is \"$(entry_key "$entry" "$key")\", not \"$value\"" \
    test "$(entry_key "$entry" "$key")" = "$value"
done
# installed_program NAME: whether NAME is a program in the install's bin.
installed_program() { [ -n "$1" ] && [ -f "$root/$prefix/bin/$1" ] && [ -x "$root/$prefix/bin/$1" ]; }
check "the installed program is not the entry's Exec" installed_program "$(entry_key "$entry" Exec)"
# An autostart copy of the entry that outlives the program is then skipped.
check "the installed program is not the entry's TryExec" installed_program "$(entry_key "$entry" TryExec)"
check "the entry has no English comment" test -n "$(entry_key "$entry" Comment)"
check "the entry's Chinese comment is not Chinese" \
  env LC_ALL=C.UTF-8 grep -qP '\p{Han}' <<<"$(entry_key "$entry" 'Comment[zh_CN]')"
window_class=$(entry_key "$entry" StartupWMClass)
check "the entry names no window class" test -n "$window_class"

check "the icon is not a 64 x 64 PNG" grep -q "^PNG image data, 64 x 64," <<<"$(file -b "$icon")"
check "the icon is not the program's emblem" cmp -s "$icon" "$source_dir/resources/icon.png"

# --- cpack -G DEB, run where a user would run it, with what it writes kept
# in the test's folder.
package_dir=$work/package
if (cd "$build_dir" && cpack -G DEB -B "$package_dir") >"$work/cpack.log" 2>&1; then
  pass
else
  fail "cpack failed: $(cat "$work/cpack.log")"
fi
package=$package_dir/ostrel_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$package" ]; then
  fail "no package $(basename "$package"), but: $(cd "$package_dir" 2>/dev/null && echo *.deb)"
  finish
fi

# field | value that the package's control file must give
# The window's texts are Chinese only: a desktop without a font for them
# shows empty boxes.
for expectation in "Package|ostrel" "Version|$version" "Section|net" \
  "Architecture|$(dpkg --print-architecture)" "Recommends|fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei"; do
  IFS='|' read -r field value <<<"$expectation"
  check "the package's $field is \"$(dpkg-deb -f "$package" "$field")\", not \"$value\"" \
    test "$(dpkg-deb -f "$package" "$field")" = "$value"
done
check "the package's maintainer is no \"Name <address>\"" \
  grep -qE '^[^<>]+ <[^<>@ ]+@[^<> ]+>$' <<<"$(dpkg-deb -f "$package" Maintainer)"
description=$(dpkg-deb -f "$package" Description)
check "the package's description has no summary and longer text: $description" \
  test "$(wc -l <<<"$description")" -ge 2 -a -n "$(head -n 1 <<<"$description")"

# The packages of the libraries that the program links, under the names that
# Debian gives them in one release or another.
depends=$(dpkg-deb -f "$package" Depends)
depended=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//')
for library_package in libqt5core5 libqt5gui5 libqt5widgets5 libqt5network5 libqt5script5 \
  libsecret-1-0 libsodium23; do
  check "Depends does not name $library_package: $depends" \
    grep -qE "^$library_package(a|t64)?$" <<<"$depended"
done

unpacked=$work/unpacked
dpkg-deb -x "$package" "$unpacked"
check "the package holds other files than the program, its entry and its icon" \
  installed_files_are "$unpacked" usr "The package"
check "the package's entry is not the installed one" \
  cmp -s "$entry" "$unpacked/usr/share/applications/ostrel.desktop"
check "the package's icon is not the installed one" \
  cmp -s "$icon" "$unpacked/usr/share/icons/hicolor/64x64/apps/ostrel.png"
check "the package's program is not stripped" grep -q ", stripped$" <<<"$(file -b "$unpacked/usr/bin/ostrel")"

# --- the packaged program's hardening, as readelf sees it
program=$unpacked/usr/bin/ostrel
segments=$(readelf -lW "$program")
dynamic=$(readelf -dW "$program")
check "the package's program has no GNU_RELRO segment: its relocations stay writable" \
  grep -q "^ *GNU_RELRO " <<<"$segments"
# BIND_NOW as a flag of its own, or among FLAGS: the linker writes either.
check "the package's program is not bound at start (no BIND_NOW): its RELRO is partial" \
  grep -qE "\(BIND_NOW\)|\(FLAGS\) .*BIND_NOW" <<<"$dynamic"
check "the package's program is no position-independent executable" \
  grep -qE "\(FLAGS_1\) .* PIE( |$)" <<<"$dynamic"
check "the package's program has no stack protector (__stack_chk_fail)" \
  grep -qE " __stack_chk_fail(@|$)" <<<"$(readelf --dyn-syms -W "$program")"

# --- the packaged program starts, and its window is the entry's
if [ "$start" = --start ]; then
  # Tries of a fifth of a second: a start takes seconds on a busy machine, and
  # far longer than that means it never comes.
  tries=600
  # -noreset: a server that resets when its last client leaves (each look
  # with xdotool) drops a program that is connecting at that moment.
  Xvfb -displayfd 3 -screen 0 800x700x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  screen_pid=$!
  for ((try = 0; try < tries; try++)); do
    [ -s "$work/display" ] && break
    sleep 0.2
  done
  export DISPLAY=:$(cat "$work/display")
  # A home of its own, so that the user's settings and running Ostrel are out
  # of its reach.
  mkdir -m 700 "$work/home" "$work/config" "$work/run" "$work/tmp"
  HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp \
    QT_QPA_PLATFORM=xcb "$unpacked/usr/bin/ostrel" 2>"$work/program.log" &
  program_pid=$!
  window=
  for ((try = 0; try < tries; try++)); do
    window=$(xdotool search --onlyvisible --name '^Ostrel$' 2>/dev/null | head -n 1)
    [ -z "$window" ] && kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ -n "$window" ]; then
    pass
    # WM_CLASS(STRING) = "instance", "class"
    shown_class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p')
    check "the window's class is \"$shown_class\", the entry's StartupWMClass \"$window_class\"" \
      test "$shown_class" = "$window_class"
  else
    fail "the packaged program showed no window: $(cat "$work/program.log")"
  fi
fi

finish
