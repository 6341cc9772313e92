#!/usr/bin/env bats
# Multi-volume archives (tape length, several -f names, the new-volume script and
# the volume prompt), continuation headers, volume labels, the volume-number file,
# the totals and checkpoints.
load common

# Random data of a given size, the same in every run.
data() { python3 -c "import random,sys; r=random.Random($2); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range($1)))" >"$3"; }

# Two 50000-byte files.
make_files() {
  data 50000 1 big1
  data 50000 2 big2
}

# The archiver with its standard error kept in the file err, byte for byte.
zunk_err() { zunk "$@" 2>err; }

# Prints one header field of block N of a file: python expression over h (the block).
field() { python3 -c "h=open('$1','rb').read()[512*$2:512*$2+512]; import sys; sys.stdout.write($3)"; }

# The first block of a file as "name|size|typeflag|offset|magic|chksum-ok".
describe_header() {
  python3 - "$1" "${2:-0}" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
b = int(sys.argv[2])
h = data[512 * b:512 * b + 512]
def text(f): return f.split(b"\0", 1)[0].decode()
def num(f): return int(text(f) or "0", 8)
stored = num(h[148:156])
actual = sum(h[:148]) + 8 * 32 + sum(h[156:])
print("%s|%d|%s|%d|%r|%s|%d" % (text(h[0:100]), num(h[124:136]), chr(h[156]),
      num(h[369:381]), h[257:265], stored == actual, num(h[136:148])))
EOF
}

@test "a tape length splits the archive into volumes of whole records" {
  make_files
  run --separate-stderr zunk -c -M -L 30 -f v1 -f v2 -f v3 -f v4 big1 big2
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  # The limit is tested before each write: three records of 10240 bytes each.
  [ "$(stat -c %s v1 v2 v3 v4 | tr '\n' ' ')" = "30720 30720 30720 20480 " ]

  # A limit that is no multiple of the record size still ends after three records.
  run --separate-stderr zunk -c -M -L 25 -f w1 -f w2 -f w3 -f w4 big1 big2
  [ "$status" -eq 0 ]
  cmp v1 w1 && cmp v2 w2 && cmp v3 w3 && cmp v4 w4

  run --separate-stderr zunk -t -M -f v1 -f v2 -f v3 -f v4
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "big1
big2" ]

  mkdir out
  cd out
  run --separate-stderr zunk -x -M -f ../v1 -f ../v2 -f ../v3 -f ../v4
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  cmp big1 ../big1 && cmp big2 ../big2
}

@test "continuation headers say which file continues, with how many bytes, from where" {
  make_files
  run --separate-stderr zunk -c -M -L 30 -f v1 -f v2 -f v3 -f v4 big1 big2
  [ "$status" -eq 0 ]
  # v1: big1's header and 59 blocks of it (30208 bytes); v2 goes on with the rest.
  [ "$(describe_header v2 | cut -d'|' -f1-6)" = "big1|19792|M|30208|b'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00'|True" ]
  # v2 holds the rest of big1 (39 blocks), big2's header and 19 blocks of big2.
  [ "$(describe_header v3 | cut -d'|' -f1-6)" = "big2|40272|M|9728|b'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00'|True" ]
  # Only the header block carries anything: no mtime, no mode, no owner.
  [ "$(field v2 0 'str(h[100:124] + h[136:148] + h[157:369] + h[381:512] == bytes(24 + 12 + 212 + 131))')" = True ]

  # One record per volume: the carried record overflows the new volume's first record.
  run --separate-stderr zunk -c -M -L 10 -f r1 -f r2 -f r3 -f r4 -f r5 -f r6 -f r7 -f r8 -f r9 -f r10 -f r11 big1 big2
  [ "$status" -eq 0 ]
  # r1: big1's header and 19 blocks; r2: the header and 19 more blocks, the
  # twentieth carried block waiting in the next record when r2 is full.
  [ "$(describe_header r2 | cut -d'|' -f1-4)" = "big1|40272|M|9728" ]
  [ "$(describe_header r3 | cut -d'|' -f1-4)" = "big1|30544|M|19456" ]
  run --separate-stderr zunk -t -M -f r1 -f r2 -f r3 -f r4 -f r5 -f r6 -f r7 -f r8 -f r9 -f r10 -f r11
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "big1
big2" ]
}

@test "a volume that does not continue the file being read is refused and asked for again" {
  make_files
  run --separate-stderr zunk -c -M -L 40 -f v1 -f v2 -f v3 big1 big2
  [ "$status" -eq 0 ]

  # v3 continues big2, not big1: the reader wraps to the first name and asks.
  run zunk_err -t -M -f v1 -f v3 <<<'n v2
y'
  [ "$status" -eq 0 ]
  [ "$output" = "big1
big2" ]
  # (The prompt ends in a blank, which bats would trim from $stderr.)
  [ "$(cat err)" = "zunk: \`big1' is not continued on this volume
"$'\a'"Prepare volume #2 for \`v1' and hit return: "$'\a'"Prepare volume #3 for \`v3' and hit return: " ]

  # A continuation header whose numbers do not add up.
  python3 - <<'EOF'
data = bytearray(open("v2", "rb").read())
h = data[:512]
h[124:136] = b"%011o\0" % 9000
h[148:156] = b" " * 8
h[148:156] = b"%06o\0 " % sum(h)
data[:512] = h
open("bad2", "wb").write(data)
EOF
  run --separate-stderr zunk -t -M -f v1 -f bad2 </dev/null
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: \`big1' is the wrong size (50000 != 9000 + 40448)
"$'\a'"Prepare volume #2 for \`v1' and hit return: zunk: EOF where user reply was expected
zunk: Error is not recoverable: exiting now" ]

  # The right file, but not from where the reader stopped.
  python3 - <<'EOF'
data = bytearray(open("v2", "rb").read())
h = data[:512]
h[124:136] = b"%011o\0" % 10000
h[369:381] = b"%011o\0" % 40000
h[148:156] = b" " * 8
h[148:156] = b"%06o\0 " % sum(h)
data[:512] = h
open("bad2", "wb").write(data)
EOF
  run --separate-stderr zunk -t -M -f v1 -f bad2 </dev/null
  [ "$status" -eq 2 ]
  [ "${stderr%%$'\n'*}" = "zunk: This volume is out of sequence (50000 - 9552 != 40000)" ]
}

@test "continued names longer than the header's name field" {
  long=$(printf 'n%.0s' $(seq 120))
  data 50000 1 "$long"
  run --separate-stderr zunk -c -M -L 30 -f v1 -f v2 "$long"
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: $long: file name too long to be stored in a YAX multivolume header, truncated" ]
  # v1: the long-name record (two blocks), the header and 57 blocks of data.
  [ "$(describe_header v2 | cut -d'|' -f1-4)" = "${long:0:100}|20816|M|29184" ]

  run --separate-stderr zunk -t -M -f v1 -f v2
  [ "$status" -eq 0 ]
  [ "$output" = "$long" ]
  [ "$stderr" = "zunk: \`$long' is possibly continued on this volume: header contains truncated name" ]
}

@test "the new-volume script names the next volume and learns about it from the environment" {
  make_files
  cat >next.sh <<'EOF'
#!/bin/sh
echo "$ZUNK_VOLUME $ZUNK_SUBCOMMAND $ZUNK_ARCHIVE $ZUNK_BLOCKING_FACTOR $ZUNK_FORMAT $ZUNK_VERSION" >>log
echo "vol$ZUNK_VOLUME" >&$ZUNK_FD
EOF
  chmod +x next.sh
  run --separate-stderr zunk -c -M -L 30 -F ./next.sh -f vol1 big1 big2
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(cat log)" = "2 -c vol1 20 yax 1.23
3 -c vol2 20 yax 1.23
4 -c vol3 20 yax 1.23" ]
  [ "$(stat -c %s vol1 vol2 vol3 vol4 | tr '\n' ' ')" = "30720 30720 30720 20480 " ]

  rm log
  run --separate-stderr zunk -t -F ./next.sh -f vol1
  [ "$status" -eq 0 ]
  [ "$output" = "big1
big2" ]
  [ "$(cut -d' ' -f1-3 log)" = "2 -t vol1
3 -t vol2
4 -t vol3" ]

  # A script that fails ends the run.
  printf '#!/bin/sh\nexit 3\n' >fail.sh
  chmod +x fail.sh
  run --separate-stderr zunk -c -M -L 30 -F ./fail.sh -f f1 big1
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: \`./fail.sh' command failed
zunk: Error is not recoverable: exiting now" ]
}

@test "the volume prompt: help, bad answers, a new name, quitting" {
  make_files
  run --separate-stderr zunk -c -M -L 30 -f v1 -f v2 big1 big2 <<<'?
x
n
n 	 v3
q'
  [ "$status" -eq 2 ]
  prompt3=$'\a'"Prepare volume #3 for \`v1' and hit return: "
  prompt4=$'\a'"Prepare volume #4 for \`v2' and hit return: "
  [ "$stderr" = "$prompt3 n name        Give a new file name for the next (and subsequent) volume(s)
 q             Abort zunk
 y or newline  Continue operation
 !             Spawn a subshell
 ?             Print this list
${prompt3}Invalid input. Type ? for help.
${prompt3}File name not specified. Try again.
${prompt3}${prompt4}zunk: No new volume; exiting.

zunk: WARNING: Archive is incomplete
zunk: Error is not recoverable: exiting now" ]
  [ -f v3 ]
  [ ! -e v4 ]

  # With --restrict there is no subshell.
  run --separate-stderr zunk -c -M -L 30 --restrict -f v1 -f v2 big1 big2 <<<'?
!'
  [ "$status" -eq 2 ]
  [ "$stderr" = "$prompt3 n name        Give a new file name for the next (and subsequent) volume(s)
 q             Abort zunk
 y or newline  Continue operation
 ?             Print this list
${prompt3}Invalid input. Type ? for help.
${prompt3}zunk: EOF where user reply was expected
zunk: WARNING: Archive is incomplete
zunk: Error is not recoverable: exiting now" ]

  # Reading leaves no archive incomplete.
  run --separate-stderr zunk -t -M -f v1 </dev/null
  [ "$status" -eq 2 ]
  [ "$stderr" = $'\a'"Prepare volume #2 for \`v1' and hit return: zunk: EOF where user reply was expected
zunk: Error is not recoverable: exiting now" ]
}

@test "volume labels are written as a header of their own and checked on reading" {
  echo hi >small
  run --separate-stderr zunk -cf l.zunk -V Backup small
  [ "$status" -eq 0 ]
  now=$(date +%s)
  IFS='|' read -r name size type offset magic sum mtime <<<"$(describe_header l.zunk)"
  [ "$name|$size|$type|$offset|$magic|$sum" = "Backup|0|V|0|b'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00'|True" ]
  [ $((now - mtime)) -ge 0 ] && [ $((now - mtime)) -lt 600 ]

  run --separate-stderr zunk -tf l.zunk --label='Back*'
  [ "$status" -eq 0 ]
  [ "$output" = "Backup
small" ]

  run --separate-stderr zunk -tf l.zunk --label=Other
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$stderr" = "zunk: Volume \`Backup' does not match \`Other'
zunk: Error is not recoverable: exiting now" ]

  zunk -cf plain.zunk small
  run --separate-stderr zunk -tf plain.zunk --label=Backup
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Archive not labeled to match \`Backup'
zunk: Error is not recoverable: exiting now" ]

  : >empty.zunk
  run --separate-stderr zunk -tf empty.zunk --label=Backup
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Archive not labeled to match \`Backup'
zunk: Error is not recoverable: exiting now" ]
}

@test "labels of hand-made archives: the whole label, or with -M the label without its volume suffix" {
  mkpy '
open("v3.zunk", "wb").write(m.archive([m.header(b"Backup Volume 3", typeflag=b"V"), m.member(b"a", b"x")]))
open("odd.zunk", "wb").write(m.archive([m.header(b"Backup Vol 3", typeflag=b"V"), m.member(b"a", b"x")]))
open("long.zunk", "wb").write(m.archive([m.header(b"L" * 100, typeflag=b"V"), m.member(b"a", b"x")]))'
  while IFS='|' read -r archive opts pattern want; do
    run --separate-stderr zunk -t $opts -f "$archive" --label="$pattern"
    if [ "$want" = ok ]; then
      [ "$status" -eq 0 ] || { echo "$archive $opts $pattern: $stderr"; false; }
      [ "${output##*$'\n'}" = "a" ]
    else
      [ "$status" -eq 2 ] || { echo "$archive $opts $pattern accepted"; false; }
      [ "${stderr%%$'\n'*}" = "zunk: Volume \`$want' does not match \`$pattern'" ]
    fi
  done <<EOF
v3.zunk||Back*|ok
v3.zunk|-M|Backup|ok
v3.zunk||Backup|Backup Volume 3
v3.zunk|-M|Back|Backup Volume 3
odd.zunk|-M|Backup|Backup Vol 3
long.zunk|--format=ustar|$(printf 'L%.0s' $(seq 100))|ok
EOF
}

@test "multi-volume labels carry the volume number" {
  data 50000 1 big1
  run --separate-stderr zunk -c -M -L 30 -V Backup -f v1 -f v2 big1
  [ "$status" -eq 0 ]
  [ "$(describe_header v1 | cut -d'|' -f1,3)" = "Backup Volume 1|V" ]
  [ "$(describe_header v2 | cut -d'|' -f1,3)" = "Backup Volume 2|V" ]
  # The continuation header follows the label.
  [ "$(describe_header v2 1 | cut -d'|' -f1-4)" = "big1|20304|M|29696" ]

  run --separate-stderr zunk -t -M -f v1 -f v2 --label=Backup
  [ "$status" -eq 0 ]
  [ "$output" = "Backup Volume 1
big1" ]

  run --separate-stderr zunk -t -f v1 --label=Backup
  [ "$status" -eq 2 ]
  [ "${stderr%%$'\n'*}" = "zunk: Volume \`Backup Volume 1' does not match \`Backup'" ]

  mkdir out && cd out
  run --separate-stderr zunk -x -M -f ../v1 -f ../v2
  [ "$status" -eq 0 ]
  cmp big1 ../big1
}

@test "the volume-number file: read at the start, written back at the end" {
  data 50000 1 big1
  echo 7 >vn
  run zunk_err -c -M -L 30 -f v1 --volno-file=vn big1 <<<'n v2'
  [ "$status" -eq 0 ]
  [ "$(cat err)" = $'\a'"Prepare volume #8 for \`v1' and hit return: " ]
  [ "$(cat vn)" = 8 ]

  # A file that does not exist yet leaves the numbers as they are.
  run --separate-stderr zunk -t -M -f v1 -f v2 --volno-file=new
  [ "$status" -eq 0 ]
  [ "$(cat new)" = 2 ]

  # The script is told the number, and finds the file written before it runs.
  printf '#!/bin/sh\necho "$ZUNK_VOLUME $(cat vn)" >log\necho v2 >&$ZUNK_FD\n' >next.sh
  chmod +x next.sh
  echo 41 >vn
  run --separate-stderr zunk -t -F ./next.sh -f v1 --volno-file=vn
  [ "$status" -eq 0 ]
  [ "$(cat log)" = "42 41" ]
  [ "$(cat vn)" = 42 ]

  for bad in x -1 99999999999 ''; do
    echo "$bad" >vn
    run --separate-stderr zunk -tf v1 --volno-file=vn
    [ "$status" -eq 2 ]
    [ "$stderr" = "zunk: vn: contains invalid volume number
zunk: Error is not recoverable: exiting now" ]
  done
}

# The totals line with its rate masked.
mask_rate() { sed -E 's/, [0-9.]+[KMGTPEZY]?i?B\/s\)$/, RATE\/s)/; s/, \?\/s\)$/, RATE\/s)/'; }

@test "totals after listing, extracting and creating" {
  echo hi >small
  zunk -cf s.zunk small
  run --separate-stderr zunk -tf s.zunk --totals
  [ "$status" -eq 0 ]
  [ "$output" = small ]
  [ "$(mask_rate <<<"$stderr")" = "Total bytes read: 10240 (10KiB, RATE/s)" ]

  data 15000 1 mid
  zunk -cf m.zunk mid
  mkdir out
  run --separate-stderr zunk -xf m.zunk -C out --totals
  [ "$status" -eq 0 ]
  [ "$(mask_rate <<<"$stderr")" = "Total bytes read: 20480 (20KiB, RATE/s)" ]

  run --separate-stderr zunk -cf c.zunk --totals mid small
  [ "$status" -eq 0 ]
  [ "$(mask_rate <<<"$stderr")" = "Total bytes written: 20480 (20KiB, RATE/s)" ]

  run --separate-stderr zunk -cf c.zunk -b 3 --totals mid small
  [ "$status" -eq 0 ]
  [ "$(mask_rate <<<"$stderr")" = "Total bytes written: 18432 (18KiB, RATE/s)" ]

  # Across volumes the bytes of every volume count.
  data 50000 2 big1
  run --separate-stderr zunk -c -M -L 30 -f v1 -f v2 --totals big1
  [ "$status" -eq 0 ]
  [ "$(mask_rate <<<"$stderr")" = "Total bytes written: 61440 (60KiB, RATE/s)" ]
  run --separate-stderr zunk -t -M -f v1 -f v2 --totals
  [ "$status" -eq 0 ]
  [ "$(mask_rate <<<"$stderr")" = "Total bytes read: 61440 (60KiB, RATE/s)" ]

  # The label test has no totals to tell.
  run --separate-stderr zunk --test-label -f s.zunk --totals
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

# Waits (a bounded number of times) until file holds a line matching pattern.
wait_for() {
  local i
  for i in $(seq 600); do
    grep -q "$1" "$2" && return 0
    sleep 0.05
  done
  echo "gave up waiting for $1 in $2" >&2
  return 1
}

@test "totals on a signal, while the archive is being read" {
  data 50000 1 big1
  zunk -cf c.zunk big1
  [ "$(stat -c %s c.zunk)" = 61440 ]
  mkfifo fifo
  (exec -a zunk "$ZUNK" -tf fifo --totals=USR1 --checkpoint=1 >out 2>err) &
  pid=$!
  exec 7>fifo
  head -c 20480 c.zunk >&7
  # The third read waits for data that is not there yet: two records are in.
  wait_for 'Read checkpoint 3' err
  kill -USR1 "$pid"
  wait_for 'Total bytes read' err
  tail -c +20481 c.zunk >&7
  exec 7>&-
  wait "$pid"
  [ "$(cat out)" = big1 ]
  [ "$(mask_rate <err)" = "zunk: Read checkpoint 1
zunk: Read checkpoint 2
zunk: Read checkpoint 3
Total bytes read: 20480 (20KiB, RATE/s)
zunk: Read checkpoint 4
zunk: Read checkpoint 5
zunk: Read checkpoint 6" ]
}

@test "checkpoint messages, dots and commands" {
  data 50000 1 big1
  run --separate-stderr zunk -cf c.zunk --checkpoint=2 big1
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: Write checkpoint 2
zunk: Write checkpoint 4
zunk: Write checkpoint 6" ]

  run --separate-stderr zunk -tf c.zunk --no-seek --checkpoint=3
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: Read checkpoint 3
zunk: Read checkpoint 6" ]

  # Texts: %s and %u expanded, a lone % kept, quotes and escapes of the value removed.
  run --separate-stderr zunk -tf c.zunk --no-seek --checkpoint=5 --checkpoint-action='echo="%s %u%"' \
    --checkpoint-action="echo='a\\tb %x'" --checkpoint-action="echo='"
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: read 5%
zunk: a"$'\t'"b %x
zunk: '" ]

  # Dots go to the listing stream, between the listing lines.
  run --separate-stderr zunk -tf c.zunk --no-seek --checkpoint=.2
  [ "$status" -eq 0 ]
  [ "$output" = "big1
..." ]
  [ "$stderr" = "" ]

  # An action without an interval runs every 10 records.
  zunk -cf c2.zunk big1 big1 big1
  run --separate-stderr zunk -tf c2.zunk --no-seek --checkpoint-action=dot --checkpoint-action=echo
  [ "$status" -eq 0 ]
  [ "$output" = "big1
big1
.big1" ]
  [ "$stderr" = "zunk: Read checkpoint 10" ]

  # A command learns about the checkpoint from its environment.
  run --separate-stderr zunk -tf c.zunk --no-seek --checkpoint=5 \
    --checkpoint-action='exec=echo "$ZUNK_CHECKPOINT $ZUNK_ARCHIVE $ZUNK_SUBCOMMAND $ZUNK_BLOCKING_FACTOR" >>log; exit 3'
  [ "$status" -eq 0 ]
  [ "$(cat log)" = "5 c.zunk -t 20" ]

  # Sleeping, the bell and the terminal: no terminal is no failure.
  run --separate-stderr zunk -tf c.zunk --no-seek --checkpoint=6 --checkpoint-action=sleep=0 \
    --checkpoint-action=bell --checkpoint-action='ttyout=x\n' </dev/null
  [ "$status" -eq 0 ]
  [ "$output" = big1 ]
}

@test "bad checkpoint actions end the run while the options are read" {
  echo hi >small
  while IFS='|' read -r action message; do
    run --separate-stderr zunk -cf c.zunk --checkpoint-action="$action" small
    [ "$status" -eq 2 ]
    [ "$stderr" = "zunk: $message
zunk: Error is not recoverable: exiting now" ]
    [ ! -e c.zunk ]
  done <<'EOF'
sleep=1x|sleep=1x: not a valid timeout
sleep= 1 2|sleep= 1 2: not a valid timeout
echox|echox: unknown checkpoint action
Dot|Dot: unknown checkpoint action
EOF
}

@test "posix volumes carry labels and continuations as global header keywords" {
  mkdir d
  data 50000 1 d/big
  run --separate-stderr zunk -c -M -L 30 --format=posix -V Lab -f v1 -f v2 d/big
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  run python3 - <<'PY'
import re
for vol in ("v1", "v2"):
    d = open(vol, "rb").read()
    h = d[:512]
    size = int(h[124:136].split(b"\0")[0], 8)
    print(vol, chr(h[156]), d[512:512 + size].decode().replace("\n", ";"))
d = open("v2", "rb").read()
# The global header takes two blocks; then the chunk's own extended header and the chunk header.
x = d[1024:1536]
name = x[:100].split(b"\0")[0].decode()
xsize = int(x[124:136].split(b"\0")[0], 8)
chunk = d[2048:2560]
cname = chunk[:100].split(b"\0")[0].decode()
print(chr(x[156]), re.sub(r"\d+", "N", name), chr(chunk[156]), re.sub(r"\.\d+/", ".PID/", cname),
      int(chunk[124:136].split(b"\0")[0], 8), oct(int(chunk[100:108].split(b"\0")[0], 8)))
PY
  [ "$status" -eq 0 ]
  [ "$output" = "v1 g 33 YAX.volume.label=Lab Volume 1;
v2 g 33 YAX.volume.label=Lab Volume 2;29 YAX.volume.filename=d/big;25 YAX.volume.size=21840;27 YAX.volume.offset=28160;
x d/YAXFileParts.N/PaxHeaders.N/big.N 0 d/YAXFileParts.PID/big.1 21840 0o644" ]

  run --separate-stderr zunk -t -M -f v1 -f v2 --label='Lab*'
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "Lab Volume 1
d/big" ]
  mkdir out && cd out
  run --separate-stderr zunk -x -M -f ../v1 -f ../v2
  [ "$status" -eq 0 ]
  cmp d/big ../d/big
}

@test "a carry that fills the new volume's first record still leads to a continuation header" {
  data 317 1 f1
  data 617 2 f2
  data 917 3 f3
  # Records of two blocks, one per volume: v2 is the carried record [f2 header,
  # f2 block 1], and v3 must say that the rest of f2 follows.
  run --separate-stderr zunk -H yax -c -M -b 2 -L 1 -f v1 -f v2 -f v3 -f v4 -f v5 -f v6 f1 f2 f3
  [ "$status" -eq 0 ]
  [ "$(describe_header v2 | cut -d'|' -f1-3)" = "f2|617|0" ]
  [ "$(describe_header v3 | cut -d'|' -f1-4)" = "f2|105|M|512" ]

  mkdir out
  cd out
  run --separate-stderr zunk -x -M -f ../v1 -f ../v2 -f ../v3 -f ../v4 -f ../v5 -f ../v6
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  cmp f1 ../f1 && cmp f2 ../f2 && cmp f3 ../f3
}

@test "--remove-files keeps a file whose last block was carried to a volume not yet written" {
  mkdir src
  data 1100 1 src/x
  data 100 2 src/y
  data 100 3 src/z
  data 3000 4 src/w
  # One record of four blocks per volume: [label, x header, x, x], then
  # [x, y header, y, z header] is carried behind the new label and x's
  # continuation, which leaves y's block and z's header in the buffer. The names
  # then run out, so that record is never written: y must not be gone.
  cd src
  run --separate-stderr zunk -H yax -c -M -b 4 -L 2 --label=L --remove-files \
    -f ../v1 -f ../v2 x y z w </dev/null
  [ "$status" -eq 2 ]
  [ "$(ls | tr '\n' ' ')" = "w x y z " ]
}

@test "members survive the trip across small volumes, labels and long names" {
  mkdir src
  n=1
  for size in 846 1582 1364 2966 1470 3485 4539 927; do
    data "$size" "$n" "src/f$n"
    n=$((n + 1))
  done
  long=$(printf 'n%.0s' $(seq 120))
  data 3000 9 "src/$long"

  # format, blocking factor, tape length in KiB, label option. Between them the
  # volumes cut members, long-name records and extended headers at every
  # place, and the end of the archive spills onto a volume of its own.
  while read -r format blocking length label; do
    [ "$label" = - ] && label=
    dir="run-$format-$blocking-$length${label:+-label}"
    mkdir "$dir"
    names=()
    for i in $(seq 100); do names+=(-f "../$dir/v$i"); done
    (cd src && zunk -H "$format" -b "$blocking" -L "$length" -M $label -c "${names[@]}" * \
      </dev/null 2>"../$dir/create.err")
    # The long name does not fit a yax continuation header; nothing else is said.
    [ "$(grep -v 'file name too long to be stored in a YAX multivolume header, truncated$' "$dir/create.err")" = "" ]
    used=()
    for i in $(seq 100); do [ -e "$dir/v$i" ] && used+=(-f "../v$i"); done
    mkdir "$dir/out"
    (cd "$dir/out" && zunk -x -M "${used[@]}" </dev/null 2>../extract.err)
    [ "$(grep -v 'is possibly continued on this volume: header contains truncated name$' "$dir/extract.err")" = "" ]
    diff -r src "$dir/out"
  done <<'TABLE'
yax 2 1 -
yax 4 2 -
yax 2 3 --label=L
oldyax 2 3 --label=L
posix 3 3 -
posix 5 5 -
posix 2 9 --label=L
TABLE
}

@test "a posix volume that starts with a label at a member boundary keeps that member" {
  data 317 1 f1
  data 617 2 f2
  data 917 3 f3
  # The second volume starts with a global header holding only the label; the
  # member header after it is f2's own, not a chunk header.
  run --separate-stderr zunk -H posix -c -M -b 4 -L 3 --label=L \
    -f v1 -f v2 -f v3 -f v4 -f v5 -f v6 -f v7 -f v8 f1 f2 f3
  [ "$status" -eq 0 ]
  run --separate-stderr zunk -t -M -f v1 -f v2 -f v3 -f v4 -f v5 -f v6 -f v7 -f v8
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "L Volume 1
f1
f2
f3" ]
}

@test "a volume that begins inside a long name or extended header record is read on" {
  p=$(printf '%0199d/' 0 0 0 | tr 0 d)
  # The second block of each name's record has a type byte (offset 156) that would say a
  # global header: 'g' at byte 668 of the long name, and at byte 668 of the 'x' record's text
  # ("719 path=" comes first).
  yax_name=$p$(printf '%068dg%040d' 0 0 | tr 0 x)
  pax_name=$p$(printf '%059dg%049d' 0 0 | tr 0 x)
  mkdir -p "$p"
  printf hi >"$yax_name"
  : >"$pax_name"
  volumes=$(printf -- '-f v%d.zunk ' 1 2 3 4 5)
  # Volumes of two blocks: the first holds the record's header and first block.
  while read -r format name; do
    rm -rf v*.zunk out
    name=${!name}
    zunk -H "$format" -c -b 1 -L 1 $volumes "$name" 2>/dev/null
    [ "$(field v2.zunk 0 'chr(h[156])')" = g ]
    continued=
    [ "$format" = posix ] ||
      continued="zunk: \`$name' is possibly continued on this volume: header contains truncated name"
    run --separate-stderr zunk -t -M -b 1 $volumes </dev/null
    [ "$status" -eq 0 ] && [ "$output" = "$name" ] && [ "$stderr" = "$continued" ] ||
      { echo "$format: $status $output $stderr"; false; }
    mkdir out
    run --separate-stderr sh -c "cd out && \"$ZUNK\" -x -M -b 1 $(printf -- '-f ../v%d.zunk ' 1 2 3 4 5) </dev/null"
    [ "$status" -eq 0 ]
    cmp "$name" "out/$name"
  done <<'EOF2'
yax yax_name
oldyax yax_name
posix pax_name
EOF2
}

@test "a volume that fills in mid-record carries only the unwritten rest, local and remote" {
  [ "$(id -u)" -eq 0 ] || skip "mounting a small file system needs root"
  printf '#!/bin/sh\nfor a; do last=$a; done\nexec "$last"\n' >rsh
  chmod +x rsh
  local remote=(--rsh-command="$PWD/rsh" --kovi-command="$KOVI")
  data 400000 3 big.orig
  mkdir d.orig
  local i
  for i in $(seq 50); do data 3000 "$((i + 10))" "d.orig/f$i"; done
  mkdir m
  local prefix opt
  for prefix in "" "localhost:"; do
    for opt in "" --remove-files; do
      # The first volume, 204 KiB, fills 4096 bytes into a record of 10240.
      mount -t tmpfs -o size=204k tmpfs m || skip "cannot mount a tmpfs here"
      rm -rf big d v2 out
      cp big.orig big
      cp -r d.orig d
      run --separate-stderr zunk -cM -f "${prefix}$PWD/m/v1" -f "${prefix}$PWD/v2" "${remote[@]}" \
        $opt big d </dev/null
      [ "$status" -eq 0 ] && [ "$stderr" = "" ] || { umount m; false; }
      if [ -n "$opt" ]; then [ ! -e big ] && [ ! -e d ] || { umount m; false; }; fi
      mkdir out
      (cd out && zunk -xM -f ../m/v1 -f ../v2 </dev/null 2>../err) || { umount m; cat err; false; }
      umount m
      [ ! -s err ]
      cmp out/big big.orig
      diff -r out/d d.orig
    done
  done
}
