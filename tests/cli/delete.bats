#!/usr/bin/env bats
# Deleting members in place (--delete), and as a filter from standard input to standard output.

load common

# Files f1..f5 of 600, 1200, ... bytes of distinct text, and a name longer than a header holds.
make_files() {
  local i
  for i in 1 2 3 4 5; do
    python3 -c "import sys; sys.stdout.write(('$i' * 599 + '\n') * $i)" >"f$i"
  done
  long=$(printf '%0150d' 0 | tr 0 n)
  printf 'long one\n' >"$long"
  touch -d @1000000000 f1 f2 f3 f4 f5 "$long"
}

@test "deleting the first, a middle or the last member leaves what creating the rest gives" {
  make_files
  # members deleted | members kept
  while IFS='|' read -r gone kept; do
    zunk -cf all.zunk f1 f2 f3 f4 f5
    # shellcheck disable=SC2086
    run zunk --delete -f all.zunk $gone
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    # shellcheck disable=SC2086
    zunk -cf expect.zunk $kept
    cmp all.zunk expect.zunk
  done <<'CASES'
f1|f2 f3 f4 f5
f3|f1 f2 f4 f5
f5|f1 f2 f3 f4
f2 f4|f1 f3 f5
f1 f2 f3 f4|f5
CASES
}

@test "small records: every record from the first deleted member on is moved back" {
  make_files
  for b in 1 3 7; do
    zunk -b "$b" -cf all.zunk f1 f2 f3 f4 f5
    zunk -b "$b" --delete -f all.zunk f2
    zunk -b "$b" -cf expect.zunk f1 f3 f4 f5
    cmp all.zunk expect.zunk
  done
}

@test "members with long names are deleted and kept with their long-name records" {
  make_files
  zunk -cf all.zunk f1 "$long" f2
  zunk --delete -f all.zunk f1
  zunk -cf expect.zunk "$long" f2
  cmp all.zunk expect.zunk
  zunk --delete -f all.zunk "$long"
  zunk -cf expect.zunk f2
  cmp all.zunk expect.zunk
}

@test "the deleted archive extracts the kept members intact" {
  make_files
  zunk -cf all.zunk f1 "$long" f2 f3
  zunk --delete -f all.zunk f2
  mkdir out
  zunk -xf all.zunk -C out
  run ls out
  [ "$output" = "f1
f3
$long" ]
  cmp out/f1 f1
  cmp out/f3 f3
  cmp "out/$long" "$long"
}

@test "deleting the only member leaves one record of zeros, cut after it" {
  make_files
  zunk -cf one.zunk f1
  zunk --delete -f one.zunk f1
  run python3 -c 'd = open("one.zunk", "rb").read(); print(len(d), d == bytes(len(d)))'
  [ "$output" = "10240 True" ]
  zunk -b 1 -cf one1.zunk f1
  zunk -b 1 --delete -f one1.zunk f1
  run python3 -c 'd = open("one1.zunk", "rb").read(); print(len(d), d == bytes(len(d)))'
  [ "$output" = "1024 True" ]
}

@test "a name that matches nothing leaves the archive unchanged" {
  make_files
  zunk -cf all.zunk f1 f2
  cp all.zunk before.zunk
  run zunk --delete -f all.zunk f1x
  [ "$status" -eq 2 ]
  [ "$output" = "zunk: f1x: Not found in archive
zunk: Exiting with failure status due to previous errors" ]
  cmp all.zunk before.zunk
}

@test "--occurrence deletes only the given occurrence of a name" {
  make_files
  zunk -cf all.zunk f1 f2 f1 f3
  zunk --delete --occurrence=2 -f all.zunk f1
  zunk -cf expect.zunk f1 f2 f3
  cmp all.zunk expect.zunk
}

@test "standard input to standard output" {
  make_files
  zunk -cf all.zunk f1 "$long" f2 f3
  zunk --delete -f - f2 <all.zunk >new.zunk
  zunk -cf expect.zunk f1 "$long" f3
  cmp new.zunk expect.zunk
  # Nothing deleted: the whole archive passes through.
  local rc=0
  zunk --delete -f - nothing <all.zunk >same.zunk 2>err || rc=$?
  [ "$rc" -eq 2 ]
  [ "$(cat err)" = "zunk: nothing: Not found in archive
zunk: Exiting with failure status due to previous errors" ]
  cmp same.zunk all.zunk
  # Several records in front of the first change pass through untouched.
  zunk -b 1 -cf small.zunk f1 f2 f3 f4
  zunk -b 1 --delete -f - f4 <small.zunk >new.zunk
  zunk -b 1 -cf expect.zunk f1 f2 f3
  cmp new.zunk expect.zunk
}

@test "an extended header of exactly one block is kept with its member, without a gap" {
  mkpy '
rec = b"512 comment=" + b"c" * 499 + b"\n"
assert len(rec) == 512
x = m.header(b"PaxHeaders/b", size=512, typeflag=b"x") + rec
blocks = [m.member(b"a", b"A" * 600), x, m.member(b"b", b"B" * 10), m.member(b"c", b"C")]
open("p.zunk", "wb").write(m.archive(blocks))
open("expect.zunk", "wb").write(m.archive(blocks[1:]))'
  zunk --delete -f p.zunk a
  cmp p.zunk expect.zunk
}

@test "an archive whose last record is short is rewritten on record boundaries" {
  # 46 blocks: two full records of 20 and a third of 6; the member to delete is in the second.
  mkpy '
blocks = [m.member(b"a", b"A" * 512 * 15), m.member(b"b", b"B" * 512 * 9),
          m.member(b"c", b"C" * 512 * 10), m.member(b"d", b"D" * 512 * 6)]
open("s.zunk", "wb").write(m.archive(blocks, record=1))
open("expect.zunk", "wb").write(m.archive(blocks[:2] + blocks[3:]))'
  run stat -c %s s.zunk
  [ "$output" = 23552 ]
  zunk --delete -f s.zunk c
  cmp s.zunk expect.zunk
}

@test "a block that is not a header is dropped while copying" {
  mkpy '
blocks = [m.member(b"a", b"A"), m.member(b"b", b"B"), b"garbage".ljust(512, b"!"),
          m.member(b"c", b"C")]
open("g.zunk", "wb").write(m.archive(blocks))
open("expect.zunk", "wb").write(m.archive([blocks[1], blocks[3]]))'
  run zunk --delete -f g.zunk a
  [ "$status" -eq 2 ]
  [ "$output" = "zunk: Deleting non-header from archive
zunk: Exiting with failure status due to previous errors" ]
  cmp g.zunk expect.zunk
}

@test "a bad first block is reported while searching" {
  mkpy '
blocks = [b"junk".ljust(512, b"?"), m.member(b"a", b"A"), m.member(b"b", b"B")]
open("j.zunk", "wb").write(m.archive(blocks))'
  run zunk --delete -f j.zunk a
  [ "$status" -eq 2 ]
  [ "$output" = "zunk: This does not look like a zunk archive
zunk: Skipping to next header
zunk: Exiting with failure status due to previous errors" ]
  run --separate-stderr zunk -tf j.zunk
  [ "$output" = "b" ]
}

@test "--ignore-zeros deletes across concatenated archives up to the end of the data" {
  head -c 3000 /dev/zero | tr '\0' 1 >f1
  head -c 15000 /dev/zero | tr '\0' 2 >f2
  head -c 15000 /dev/zero | tr '\0' 3 >f3
  touch -d @1000000000 f1 f2 f3
  zunk -cf a.zunk f1
  zunk -cf b.zunk f2 f3
  cat a.zunk b.zunk >c.zunk
  zunk --delete --ignore-zeros -f c.zunk f1
  cmp c.zunk b.zunk
}

# A remote shell that runs the server command here, whatever the host.
make_rsh() {
  printf '#!/bin/sh\nshift\nif [ "$1" = -l ]; then shift 2; fi\nexec /bin/sh -c "$1"\n' >rsh
  chmod +x rsh
  remote=(--rsh-command="$PWD/rsh" --kovi-command="$KOVI")
}

@test "a remote archive is rewritten through the server and not cut" {
  make_files
  make_rsh
  zunk -b 1 -cf all.zunk f1 f2 f3
  local before
  before=$(stat -c %s all.zunk)
  run zunk -b 1 --delete -f localhost:all.zunk "${remote[@]}" f1
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$(stat -c %s all.zunk)" = "$before" ]
  zunk -b 1 -cf expect.zunk f2 f3
  cmp -n "$(stat -c %s expect.zunk)" all.zunk expect.zunk
}

@test "kept members with pax records: a size record counts, a sparse one's expanded size does not" {
  mkpy '
def rec(kv):
    n = len(kv) + 3
    while len(b"%d %s\n" % (n, kv)) != n:
        n += 1
    return b"%d %s\n" % (n, kv)
def pax(name, *kvs):
    text = b"".join(rec(kv) for kv in kvs)
    return m.header(b"PaxHeaders/" + name, size=len(text), typeflag=b"x") + m.data(text)
gone = m.member(b"gone", b"G" * 700)
# The header says 0, the size record 1500 bytes: three data blocks follow.
sized = pax(b"s", b"size=1500") + m.header(b"s", size=0) + m.data(b"S" * 1500)
# A sparse member of format 1.0: its header counts the two stored blocks, its records the
# expanded size.
sparse = (pax(b"p", b"YAX.sparse.major=1", b"YAX.sparse.minor=0", b"YAX.sparse.realsize=99999")
          + m.header(b"p", size=1024) + m.data(b"P" * 1024))
last = m.member(b"last", b"L" * 10)
open("x.zunk", "wb").write(m.archive([gone, sized, sparse, last]))
open("expect.zunk", "wb").write(m.archive([sized, sparse, last]))'
  zunk --delete -f x.zunk gone
  cmp x.zunk expect.zunk
}

@test "a member is selected by the name its pax path record gives" {
  mkpy '
text = b"29 path=a/long/path/name.txt\n"
assert len(text) == 29
named = m.header(b"PaxHeaders/x", size=len(text), typeflag=b"x") + m.data(text)
named += m.member(b"short", b"N")
blocks = [m.member(b"first", b"F"), m.member(b"second", b"S"), named, m.member(b"z", b"Z")]
open("n.zunk", "wb").write(m.archive(blocks))
open("expect.zunk", "wb").write(m.archive([blocks[1], blocks[3]]))'
  zunk --delete -f n.zunk first a/long/path/name.txt
  cmp n.zunk expect.zunk
}

@test "a sparse member keeps the extension blocks of its map" {
  truncate -s 2M sp
  local off
  for off in 0 200000 400000 600000 800000 1000000 1200000 1400000; do
    printf 'data' | dd of=sp bs=1 seek=$off conv=notrunc 2>/dev/null
  done
  echo a >a
  echo z >z
  touch -d @1000000000 sp a z
  zunk -cSf t.zunk a sp z
  zunk --delete -f t.zunk a
  zunk -cSf expect.zunk sp z
  cmp t.zunk expect.zunk
  zunk --delete -f t.zunk sp
  zunk -cf expect.zunk z
  cmp t.zunk expect.zunk
}

@test "--totals tells the bytes read, written and deleted" {
  for i in 1 2 3; do head -c 30000 /dev/zero | tr '\0' "$i" >"f$i"; done
  zunk -cf a.zunk f1 f2 f3
  run zunk --delete --totals -f a.zunk f2
  [ "$status" -eq 0 ]
  [[ "${lines[0]}" == "Total bytes read: 102400 (100KiB, "*"/s)" ]]
  [[ "${lines[1]}" == "Total bytes written: 40960 (40KiB, "*"/s)" ]]
  [ "${lines[2]}" = "Total bytes deleted: 30720" ]
  run zunk --delete --totals -f a.zunk nothing
  [ "$status" -eq 2 ]
  [ "${lines[3]}" = "Total bytes deleted: 0" ]
}

@test "the search passes over a sparse member's map blocks and data, whatever its data looks like" {
  : >other
  touch -d @1000000000 other
  zunk -cf o.zunk other
  head -c 512 o.zunk >other.header
  # format | regions (6 need one map block after the header, 30 two) | data
  while read -r format regions data; do
    rm -f sp
    for ((i = 0; i < regions; i++)); do
      # The blocks where a search that counted no map blocks would land.
      if [ "$data" = header-like ] && [ "$i" -ge $((regions - 2)) ]; then
        cp other.header block
      else
        yes "$i" | head -c 512 >block
      fi
      dd if=block of=sp bs=512 seek=$((i * 16)) conv=notrunc status=none
    done
    touch -d @1000000000 sp
    zunk --format="$format" --sparse -cf a.zunk sp other
    # The header's flag and the map blocks' own flags give the number of map blocks.
    run python3 -c '
d = open("a.zunk", "rb").read()
n, at = 0, 482
while d[at]:
    n += 1
    at = n * 512 + 504
print(n)'
    [ "$output" = $((regions == 6 ? 1 : 2)) ]
    run zunk --delete -f a.zunk other
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    run zunk -tf a.zunk
    [ "$output" = sp ]
    zunk -xOf a.zunk sp | cmp - sp
  done <<'CASES'
yax 6 random
yax 6 header-like
yax 30 random
yax 30 header-like
oldyax 6 random
oldyax 6 header-like
oldyax 30 random
oldyax 30 header-like
CASES
}

@test "a kept member keeps its long-name and long-link records beside its pax header" {
  mkpy '
kept = (m.long_record(b"L", b"n" * 150) + m.long_record(b"K", b"t" * 150)
        + m.pax_header([(b"mtime", b"1000000000")])
        + m.symlink(b"n" * 100, b"t" * 100))
open("m.zunk", "wb").write(m.archive([m.member(b"gone", b"g"), kept]))
open("expect.zunk", "wb").write(m.archive([kept]))'
  run zunk --delete -f m.zunk gone
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  cmp m.zunk expect.zunk
  long=$(printf '%0150d' 0 | tr 0 n)
  target=$(printf '%0150d' 0 | tr 0 t)
  run zunk -tvf m.zunk
  [ "$output" = "lrw-r--r-- 0/0               0 2001-09-09 01:46 $long -> $target" ]
}

@test "--totals never tells more bytes deleted than were read" {
  seq 9999 | head -c 9216 >a
  : >b
  zunk -b 1 -cf n.zunk b a
  # The two zero blocks end the record: the rewrite needs a record of its own for them.
  truncate -s 10240 n.zunk
  run zunk --delete --totals -f n.zunk b
  [ "$status" -eq 0 ]
  [[ "${lines[0]}" == "Total bytes read: 10240 (10KiB, "*"/s)" ]]
  [[ "${lines[1]}" == "Total bytes written: 20480 (20KiB, "*"/s)" ]]
  [ "${lines[2]}" = "Total bytes deleted: 0" ]
  run zunk -tf n.zunk
  [ "$output" = a ]
  zunk -xOf n.zunk a | cmp - a
}
