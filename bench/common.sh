# Shared helpers of the benchmarks: timing with peak memory, medians, ratios.
# Sourced by the bench/*.sh scripts, which are run by hand.

# Seconds and peak resident KiB of one shell command: "SECONDS KIB".
run_timed() {
  local f
  f=$(mktemp)
  /usr/bin/time -o "$f" -f '%e %M' bash -c "$1" >/dev/null 2>&1 || true
  tail -1 "$f"
  rm -f "$f"
}

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / (b > 0 ? b : 0.001)}'; }

# Runs a zunk command and its floor alternately PAIRS times, each after its
# own preparation command (which is not timed; the scripts let it sync, so
# neither run pays for the write-back of the one before), and prints one line:
# the label, both medians, their ratio, the target and zunk's peak memory.
# Usage: compare LABEL TARGET PREPARE ZUNK_COMMAND FLOOR_COMMAND
compare() {
  local label=$1 target=$2 prepare=$3 zcmd=$4 fcmd=$5
  local zt=() ft=() peak=0 r
  for _ in $(seq "${PAIRS:-5}"); do
    bash -c "$prepare"
    r=$(run_timed "$zcmd"); zt+=("${r% *}"); [ "${r#* }" -gt "$peak" ] && peak=${r#* }
    bash -c "$prepare"
    r=$(run_timed "$fcmd"); ft+=("${r% *}")
  done
  local zm fm
  zm=$(median "${zt[@]}"); fm=$(median "${ft[@]}")
  printf '%-34s zunk %6ss  floor %6ss  ratio %5s (target <= %s)  zunk peak %6s KiB\n' \
    "$label" "$zm" "$fm" "$(ratio "$zm" "$fm")" "$target" "$peak"
}

# Twenty thousand files of 0 to 8 KiB in a hundred directories.
make_small_tree() {
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
for d in range(100):
    os.makedirs(f"{root}/d{d:03}", exist_ok=True)
    for f in range(200):
        with open(f"{root}/d{d:03}/f{f:03}", "wb") as out:
            out.write(rng.randbytes(rng.randint(0, 8192)))
PY
}

# One file of random bytes, 1 GiB unless BIG_MIB says otherwise.
make_big_file() {
  mkdir -p "$(dirname "$1")"
  head -c "$(( ${BIG_MIB:-1024} * 1048576 ))" /dev/urandom >"$1"
}

# The start of each benchmark: the zunk of BUILD_DIR (default build) in $zunk, a
# scratch directory in $work (removed at the end) holding big/one.bin and the
# small tree, both read once so that the page cache is warm.
bench_setup() {
  zunk=$(realpath "${1:-build}")/zunk
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  make_big_file "$work/big/one.bin"
  make_small_tree "$work/small"
  cat "$work/big/one.bin" >/dev/null
  find "$work/small" -type f -exec cat {} + >/dev/null
}
