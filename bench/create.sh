#!/usr/bin/env bash
# Times creating archives against floors run alternately in the same script:
# one 1 GiB file against `dd bs=1M` of the same bytes, and 20,000 small files
# against `find ... -exec cat {} +`. Prints the medians of PAIRS (default 5)
# runs each, their ratio and zunk's peak memory. Run by hand:
#   bench/create.sh [BUILD_DIR]        (BIG_MIB=256 for a smaller large file)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_setup "${1:-build}"

cd "$work"
compare "create, one ${BIG_MIB:-1024} MiB file" 1.3 "rm -f out a.zunk; sync" \
  "'$zunk' -cf a.zunk big" "dd if=big/one.bin of=out bs=1M status=none"
compare "create, 20,000 small files" 1.1 "rm -f out a.zunk; sync" \
  "'$zunk' -cf a.zunk small" "find small -type f -exec cat {} + >out"
echo "peak memory target: under 8192 KiB"
