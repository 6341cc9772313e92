#!/usr/bin/env bash
# Times listing a 1 GiB single-member archive through a pipe and from a seekable
# file, against `cat` as the floor, and a 1 KiB one for the seek comparison; reports
# each time, the ratios and peak memory. Run by hand: bench/list_large.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
zunk=$(realpath "${1:-build}")/zunk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PYTHONPATH=tests/fixtures python3 - "$work" <<'PY'
import sys, mkarchive as m
work = sys.argv[1]
size = 1 << 30
with open(work + "/big.zunk", "wb") as f:
    f.write(m.header(b"big", size=size))
    chunk = b"\x5a" * (1 << 20)
    for _ in range(size // len(chunk)):
        f.write(chunk)
    f.write(m.archive([]))
open(work + "/small.zunk", "wb").write(m.archive([m.member(b"small", b"s" * 1024)]))
PY

# Seconds and peak resident KiB of one command, best of three runs.
measure() {
  local best="" mem=0 t r
  for _ in 1 2 3; do
    r=$( { /usr/bin/time -f '%e %M' bash -c "$1" >/dev/null; } 2>&1 | tail -1)
    t=${r% *}
    [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ] && best=$t
    [ "${r#* }" -gt "$mem" ] && mem=${r#* }
  done
  echo "$best $mem"
}

cat "$work/big.zunk" >/dev/null  # warm the page cache
read -r floor _ < <(measure "cat '$work/big.zunk' | cat > /dev/null")
read -r pipe pipe_mem < <(measure "cat '$work/big.zunk' | '$zunk' -tf - ")
read -r seek seek_mem < <(measure "'$zunk' -tf '$work/big.zunk'")
read -r small small_mem < <(measure "'$zunk' -tf '$work/small.zunk'")

ratio() { echo "scale=2; $1 / ($2 + 0.001)" | bc; }
printf 'cat floor (pipe)       %6ss\n' "$floor"
printf 'list through a pipe    %6ss  %6s KiB peak  (%sx the floor; target <= 1.5)\n' \
  "$pipe" "$pipe_mem" "$(ratio "$pipe" "$floor")"
printf 'list 1 GiB, seekable   %6ss  %6s KiB peak\n' "$seek" "$seek_mem"
printf 'list 1 KiB             %6ss  %6s KiB peak  (1 GiB / 1 KiB: %sx; target <= 2)\n' \
  "$small" "$small_mem" "$(ratio "$seek" "$small")"
echo "peak memory target: under 8192 KiB"
