# Shared set-up of the end-to-end tests: a scratch directory, a fixed locale and
# zone, and the programs under test run with argv[0] set to their plain names.
bats_require_minimum_version 1.5.0

: "${ZUNK:?ZUNK must name the built zunk}"
: "${KOVI:?KOVI must name the built kovi}"
# The server path the build compiled in (CTest passes the configured one).
: "${DEFAULT_KOVI:=/usr/local/libexec/kovi}"
export LC_ALL=C TZ=UTC0
unset ZUNK_OPTIONS TAPE POSIXLY_CORRECT ARGP_HELP_FMT

setup() {
  cd "$BATS_TEST_TMPDIR" || return 1
}

# Runs the archiver so that its messages start with "zunk: ".
zunk() { (exec -a zunk "$ZUNK" "$@"); }
kovi() { (exec -a kovi "$KOVI" "$@"); }

# The fixture generator for hand-made archives.
mkarchive() { python3 "$FIXTURES/mkarchive.py" "$@"; }

# Skips the test when a program it needs is missing.
need() {
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null 2>&1 || skip "$p is not installed"
  done
}

# Runs a Python snippet with the fixture module imported as m.
# Example: mkpy 'open("a.zunk","wb").write(m.archive([m.member(b"a", b"hi")]))'
mkpy() { PYTHONPATH="$FIXTURES" python3 -c "import mkarchive as m
$1"; }
