#!/usr/bin/env bash
# Times extracting archives against floors run alternately in the same script:
# an archive of one 1 GiB file against `dd bs=1M` of the archive's bytes into
# a file, an archive of 20,000 small files against `cp -r` of the same tree.
# Prints the medians of PAIRS (default 5) runs each, their ratio and zunk's
# peak memory. Run by hand: bench/extract.sh [BUILD_DIR]  (BIG_MIB=256 for less)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_setup "${1:-build}"
cd "$work"
"$zunk" -cf big.zunk big
"$zunk" -cf small.zunk small
rm -rf big
cat big.zunk small.zunk >/dev/null

compare "extract, one ${BIG_MIB:-1024} MiB file" 1.3 "rm -rf out; mkdir out; sync" \
  "'$zunk' -xf big.zunk -C out" "dd if=big.zunk of=out/one.bin bs=1M status=none"
compare "list it through a pipe" 1.2 ":" \
  "cat big.zunk | '$zunk' -tf -" "cat big.zunk | dd of=/dev/null bs=1M status=none"
compare "extract, 20,000 small files" 1.0 "rm -rf out; mkdir out; sync" \
  "'$zunk' -xf small.zunk -C out" "cp -r small out/"
echo "peak memory target: under 8192 KiB"
