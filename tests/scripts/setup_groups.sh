#!/usr/bin/env bash
# The set-up with the package tools stubbed (apt-get, dpkg-query, sudo; cmake and ctest too, so
# nothing is built): a group apt cannot install stops the test command loudly, while the run
# command says in one line what will not work and goes on to build and start the window.
#   setup_groups.sh path/to/KR508
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A case's folder: bin/ with the stubs, installed (one package a line), refuse (packages apt
# cannot install), conflicts ("<package> removes <package>"), calls (every stubbed call).
stubs() { # folder
  local dir=$1
  mkdir -p "$dir/bin" "$dir/build/kr508" "$dir/tmp"
  : >"$dir/installed"
  : >"$dir/refuse"
  : >"$dir/conflicts"
  : >"$dir/calls"
  ln -s "$program" "$dir/build/kr508/KR508"
  cat >"$dir/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$STUB/calls"
[ "$1" = update ] && exit 0
[ "$1" = install ] || exit 100
shift
keep=0
pkgs=""
for a in "$@"; do
  case "$a" in --no-remove) keep=1 ;; -*) ;; *) pkgs="$pkgs $a" ;; esac
done
for p in $pkgs; do
  if grep -qx "$p" "$STUB/refuse"; then
    echo "E: Unable to locate package $p" >&2
    exit 100
  fi
done
for p in $pkgs; do
  victim=$(sed -n "s/^$p removes //p" "$STUB/conflicts")
  [ -n "$victim" ] || continue
  if [ "$keep" = 1 ]; then
    echo "E: Packages need to be removed but remove is disabled." >&2
    exit 100
  fi
  sed -i "/^$victim\$/d" "$STUB/installed"
done
for p in $pkgs; do echo "$p" >>"$STUB/installed"; done
EOF
  cat >"$dir/bin/dpkg-query" <<'EOF'
#!/bin/sh
for last in "$@"; do :; done
if grep -qx "$last" "$STUB/installed"; then
  printf 'install ok installed'
  exit 0
fi
echo "dpkg-query: no packages found matching $last" >&2
exit 1
EOF
  cat >"$dir/bin/sudo" <<'EOF'
#!/bin/sh
echo "sudo $*" >>"$STUB/calls"
exec "$@"
EOF
  # Configuring and building succeed; anything the test command would run after them fails.
  printf '#!/bin/sh\necho "cmake $*" >>"$STUB/calls"\n' >"$dir/bin/cmake"
  printf '#!/bin/sh\necho "ctest $*" >>"$STUB/calls"\nexit 1\n' >"$dir/bin/ctest"
  chmod +x "$dir"/bin/*
}

run_in() { # folder, script, arguments...: its status; its output in out and err
  local dir=$1
  shift
  (cd "$dir" && env STUB="$dir" PATH="$dir/bin:$PATH" TMPDIR="$dir/tmp" \
     QT_QPA_PLATFORM=offscreen KR508_RUN_BUILD_DIR="$dir/build" \
     bash "$@" >"$dir/out" 2>"$dir/err" </dev/null)
}

failures=0
n=0
fail() {
  echo "FAIL $case: $*" >&2
  for f in out err calls; do
    echo "--- $f" >&2
    cat "$dir/$f" >&2
  done
  failures=$((failures + 1))
}
installs() { grep -c '^apt-get install' "$dir/calls"; }

# Each case: a name, the command, the package apt cannot install, a conflict.
cases=(
  "run, Tango not installable|scripts/run.sh --version|python3-tango|"
  "run, the window's Qt not installable|scripts/run.sh --version|qtbase5-dev|"
  "test command, Tango not installable|scripts/test.sh|python3-tango|"
  "set-up, Tango not installable|scripts/setup.sh|libtango-dev|"
  "run, Tango would take PyMeasure away|scripts/run.sh --version||libtango-dev removes python3-pymeasure"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case command refuse conflict <<<"$row"
  dir=$work/case$((++n))
  stubs "$dir"
  [ -z "$refuse" ] || echo "$refuse" >"$dir/refuse"
  [ -z "$conflict" ] || echo "$conflict" >"$dir/conflicts"
  echo python3-pymeasure >"$dir/installed"
  # shellcheck disable=SC2086 # the command and its arguments
  run_in "$dir" "$root"/$command
  rc=$?
  first=$(grep -m1 '^apt-get install' "$dir/calls")
  grep -q '^ctest' "$dir/calls" && fail "ctest ran"
  if grep '^apt-get install' "$dir/calls" | grep -vq -- '--no-remove'; then
    fail "apt-get install without --no-remove"
  fi
  # Whatever else happens, what building the window needs is asked for first.
  [[ $first == *" qtbase5-dev "* ]] || fail "the window's packages are not the first asked for: $first"
  grep -qx python3-pymeasure "$dir/installed" || fail "PyMeasure was removed"
  case $case in
    "run, Tango"*)
      [ "$rc" -eq 0 ] || fail "exit status $rc, not 0"
      # One line from the set-up (the window may add Qt's own).
      [ "$(grep -c '^setup: ' "$dir/err")" -eq 1 ] || fail "not one line from the set-up on standard error"
      grep -qi 'warning: tango .*cannot be built or run' "$dir/err" || fail "no warning naming Tango"
      # Every group is tried and reported, the one that failed in the warning.
      [ "$(grep -c '^setup: ' "$dir/out")" -eq $(($(installs) - 1)) ] || fail "not every group reported"
      grep -q "^cmake --build $dir/build --target KR508" "$dir/calls" || fail "the window was not built"
      grep -q '^KR508 [0-9]' "$dir/out" || fail "the window did not start"
      ;;
    "run, the window's"*)
      [ "$rc" -ne 0 ] || fail "exit status 0"
      [ "$(installs)" -eq 1 ] || fail "went on past the window's group"
      grep -q '^cmake' "$dir/calls" && fail "went on to build"
      grep -q 'window: FAILED' "$dir/err" || fail "no failure of the window's group on standard error"
      ;;
    "test command"* | "set-up"*)
      [ "$rc" -ne 0 ] || fail "exit status 0"
      grep -q '^setup: FAILED: tango' "$dir/err" || fail "no failure naming Tango"
      grep -q '^cmake' "$dir/calls" && fail "went on to build"
      # The other groups are still installed and reported.
      [ "$(grep -c ': installed ' "$dir/out")" -eq $(($(installs) - 1)) ] || fail "not every group reported"
      ;;
  esac
done

# Once every group is in, the set-up says nothing and asks apt for nothing.
case="set-up, everything installed"
dir=$work/case$((++n))
stubs "$dir"
run_in "$dir" "$root/scripts/setup.sh" || fail "first run: exit status $?"
: >"$dir/calls"
if run_in "$dir" "$root/scripts/setup.sh"; then
  [ ! -s "$dir/out" ] && [ ! -s "$dir/err" ] || fail "said something"
  [ ! -s "$dir/calls" ] || fail "called apt"
else
  fail "second run: exit status $?"
fi

[ "$failures" -eq 0 ] || exit 1
echo "$n cases pass"
