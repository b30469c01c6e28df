#!/usr/bin/env bash
# The build values that a deployment sets on the cmake command line: a value
# that is no number of its kind stops the configure step with a message that
# names the variable, and one that slips past it does not compile. The tests'
# key is refused for a portal that is not on this machine. The package's
# revision names the package. The optimised builds are hardened, unless the
# build's own flags choose otherwise. Nothing is built, nor started: a build
# for a portal elsewhere is only configured.
#   tst_buildvalues.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/tally.sh"

# configure_with ARGUMENT...: the configure step with these cmake arguments
# alone, in the makefiles whose flags are read below. What it says goes to
# $work/out. One tree serves every case, so that the compiler is looked at
# once: each case first drops the build's values, the build type and the
# flags from the cache, and they start again from their defaults, CXXFLAGS
# and LDFLAGS.
configure_with() {
  cmake -S "$source_dir" -B "$work/build" -G "Unix Makefiles" -DBUILD_TESTING=OFF \
    -U 'OSTREL_*' -U CMAKE_BUILD_TYPE -U 'CMAKE_CXX_FLAGS*' -U 'CMAKE_EXE_LINKER_FLAGS*' \
    "$@" >"$work/out" 2>&1
}

# configure VARIABLE VALUE: the configure step with VARIABLE=VALUE; only the
# values under test differ from a loopback build.
configure() {
  configure_with -DOSTREL_PORTAL_HOST=127.0.0.1 -DOSTREL_PROBE_URL=http://127.0.0.1 "-D$1=$2"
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
  "configure|OSTREL_PACKAGE_REVISION|0|no"
  "configure|OSTREL_PACKAGE_REVISION|-2|no"
  "configure|OSTREL_PACKAGE_REVISION|1.1|no"
  "configure|OSTREL_PACKAGE_REVISION|2a|no"
  "configure|OSTREL_PACKAGE_REVISION|12|yes"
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

# The revision names the package and its version: an empty package, packed
# from a tree that is only configured, gets the name and the version that
# the program's package would.
if configure OSTREL_PACKAGE_REVISION 12 &&
  (cd "$work/build" && cpack -G DEB -B "$work/package" -D CPACK_INSTALL_CMAKE_PROJECTS= \
    -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF) >"$work/out" 2>&1; then
  package=$(cd "$work/package" && echo *.deb)
  version=$(dpkg-deb -f "$work/package/$package" Version)
  [[ $package =~ ^ostrel_[0-9.]+-12_$(dpkg --print-architecture)\.deb$ ]] &&
    [[ $version =~ ^[0-9.]+-12$ ]] && pass ||
    fail "with OSTREL_PACKAGE_REVISION=12 the package is $package, version $version"
else
  fail "no package with OSTREL_PACKAGE_REVISION=12: $(cat "$work/out")"
fi

# The modulus that a build gets when it names none: the tests' key, whose
# private half is in the tree (the end-to-end tests log in with it).
configure_with -DOSTREL_PORTAL_HOST=127.0.0.1 -DOSTREL_PROBE_URL=http://127.0.0.1
test_key=$(sed -n 's/^OSTREL_RSA_MODULUS:STRING=//p' "$work/build/CMakeCache.txt")
other_key=c$(printf '%0255d' 7)
# portal host ("-" for none given) | modulus: "-" for none given, "test" for
# the tests' key given, "other" for another | accepted
cases=(
  # A build with no values at all: the tests' key for the portal elsewhere.
  "-|-|no"
  "portal.example.edu|-|no"
  "10.1.2.3|test|no"
  # Not this machine, or not as the toolkit reads them.
  "127.0.0.1.example.edu|-|no"
  "127.0.0.256|-|no"
  "0127.0.0.1|-|no"
  "10.1.2.3|other|yes"
  "127.0.0.1|-|yes"
  "127.0.0.1|test|yes"
  "127.255.0.9|-|yes"
  "localhost|-|yes"
  "::1|-|yes"
  "[::1]|-|yes"
)
for case in "${cases[@]}"; do
  IFS='|' read -r host modulus accepted <<<"$case"
  name="portal $host, modulus $modulus"
  values=(-DOSTREL_PROBE_URL=http://127.0.0.1)
  [ "$host" = - ] && values=() || values+=("-DOSTREL_PORTAL_HOST=$host")
  case $modulus in
    test) values+=("-DOSTREL_RSA_MODULUS=$test_key") ;;
    other) values+=("-DOSTREL_RSA_MODULUS=$other_key") ;;
  esac
  if configure_with "${values[@]}"; then
    [ "$accepted" = yes ] && pass || fail "$name accepted"
  elif [ "$accepted" = yes ]; then
    fail "$name refused: $(cat "$work/out")"
  elif grep -q "OSTREL_RSA_MODULUS must be" "$work/out"; then
    pass
  else
    fail "$name refused without naming OSTREL_RSA_MODULUS: $(cat "$work/out")"
  fi
done

# hardening_case NAME FIELD=VALUE...
#   build_type  CMAKE_BUILD_TYPE
#   cxxflags, ldflags
#               the build's own CXXFLAGS and LDFLAGS (none unless given)
#   hardening   OSTREL_HARDENING (ON unless given)
#   each        how often each hardening flag should be on the program's
#               compile or link line: 1, or 0 for none
hardening_case() {
  local name=$1 field build_type='' cxxflags='' ldflags='' hardening=ON each=''
  shift
  for field; do
    case ${field%%=*} in
      build_type | cxxflags | ldflags | hardening | each) local "$field" ;;
      *) echo "hardening_case: no field ${field%%=*}" >&2; exit 2 ;;
    esac
  done
  local problems=() flag line n
  if ! CXXFLAGS=$cxxflags LDFLAGS=$ldflags configure_with -DOSTREL_PORTAL_HOST=127.0.0.1 \
    -DOSTREL_PROBE_URL=http://127.0.0.1 "-DCMAKE_BUILD_TYPE=$build_type" "-DOSTREL_HARDENING=$hardening"; then
    problems+=("refused: $(cat "$work/out")")
  else
    local program=$work/build/shell/CMakeFiles/ostrel.dir
    for flag in -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security \
      -Wl,-z,relro -Wl,-z,now; do
      # The link line repeats the compile flags of CXXFLAGS: each is counted
      # where it acts.
      line=$(grep '^CXX_FLAGS = ' "$program/flags.make")
      [[ $flag != -Wl,* ]] || line=$(cat "$program/link.txt")
      n=$(tr ' ' '\n' <<<"$line" | grep -cxF -- "$flag")
      [ "$n" -eq "$each" ] || problems+=("$flag $n times, not $each")
    done
  fi
  case_result "$name" "${problems[@]}"
}

hardening_case "Release is hardened" build_type=Release each=1
hardening_case "RelWithDebInfo is hardened" build_type=RelWithDebInfo each=1
hardening_case "MinSizeRel is hardened" build_type=MinSizeRel each=1
hardening_case "Debug is not: _FORTIFY_SOURCE needs optimisation" build_type=Debug each=0
hardening_case "hardening off" build_type=Release hardening=OFF each=0
# As dpkg-buildflags gives them with hardening=+all: each once, not twice.
hardening_case "the build's own hardening flags are not doubled" build_type=Release \
  "cxxflags=-g -O2 -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2" \
  "ldflags=-Wl,-z,relro -Wl,-z,now" each=1
# Ours after theirs would take their place.
hardening_case "the build's own flags against hardening stand alone" build_type=Release \
  "cxxflags=-fno-stack-protector -U_FORTIFY_SOURCE -Wno-format -Wno-format-security" \
  "ldflags=-Wl,-z,norelro -Wl,-z,lazy" each=0

finish
