#!/usr/bin/env bats
# Sparse members: the maps written for files with holes in each layout, listing, extraction
# with the holes kept, and hand-made extension-format and star archives.
load common

# Runs a Python snippet with the sparse fixtures imported as s and m.
sp() { PYTHONPATH="$FIXTURES" python3 -c "import mksparse as s, mkarchive as m
$1"; }

# Holes are only made where the file system keeps them.
need_holes() {
  truncate -s 1M probe
  local blocks
  blocks=$(stat -c %b probe)
  rm -f probe
  [ "$blocks" -lt 2048 ] || skip "the file system does not keep holes"
}

# put FILE OFFSET TEXT: writes the text into the file at the offset.
put() { printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# data FILE OFFSET COUNT: writes COUNT bytes of data (never a zero byte) at the offset.
data() { head -c "$3" /dev/zero | tr '\0' 'D' | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# zeros FILE OFFSET COUNT: writes COUNT zero bytes at the offset.
zeros() { head -c "$3" /dev/zero | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# regions FILE N: a 1 MiB file with a 512-byte data block every 8 KiB, N of them.
regions() {
  truncate -s 1M "$1"
  local i
  for ((i = 0; i < $2; i++)); do data "$1" $((i * 8192)) 512; done
}

# The map as the archive's first member stores it: type, size field, realsize, map,
# is_extended and the number of extension blocks.
first_map() {
  sp 'x = s.members("'"$1"'")[0]
print(x["type"], x["size"], x["realsize"], x["map"], x["is_extended"], x["extension_blocks"])'
}

@test "the maps of files with data at the start, middle and end, all hole, and many regions" {
  need_holes
  while IFS='|' read -r setup expected; do
    rm -f f a.zunk
    eval "$setup"
    zunk -cSf a.zunk f
    run first_map a.zunk
    [ "$status" -eq 0 ]
    [ "$output" = "$expected" ] || { echo "$setup: $output"; false; }
  done <<'EOF'
truncate -s 1M f; data f 0 4096|S 4096 1048576 [(0, 4096), (1048576, 0)] 0 0
truncate -s 1M f; put f 500000 hello|S 512 1048576 [(499712, 512), (1048576, 0)] 0 0
truncate -s 1M f; put f 1048573 end|S 512 1048576 [(1048064, 512)] 0 0
truncate -s 1000000 f; put f 999990 tail|S 64 1000000 [(999936, 64)] 0 0
truncate -s 1M f|S 0 1048576 [(1048576, 0)] 0 0
truncate -s 1M f; data f 0 512; zeros f 512 512; data f 1024 512|S 1024 1048576 [(0, 512), (1024, 512), (1048576, 0)] 0 0
truncate -s 1M f; data f 0 300; data f 700 1|S 1024 1048576 [(0, 1024), (1048576, 0)] 0 0
regions f 3|S 1536 1048576 [(0, 512), (8192, 512), (16384, 512), (1048576, 0)] 0 0
EOF
}

@test "extension blocks hold the entries beyond the header's four" {
  need_holes
  # regions, entries (the trailing hole adds one), extension blocks
  while read -r n entries blocks; do
    rm -f f a.zunk
    regions f "$n"
    zunk -cSf a.zunk f
    run sp 'x = s.members("a.zunk")[0]
print(len(x["map"]), x["is_extended"], x["extension_blocks"], x["map"][-1], x["size"])'
    [ "$output" = "$entries $((blocks > 0)) $blocks (1048576, 0) $((n * 512))" ] ||
      { echo "$n: $output"; false; }
    mkdir out
    (cd out && zunk -xf ../a.zunk)
    cmp f out/f
    rm -rf out
  done <<'EOF'
3 4 0
4 5 1
24 25 1
25 26 2
EOF
}

@test "sparse members list with their real size and extract with their holes" {
  need_holes
  truncate -s 1M f
  put f 300000 hello
  put f 1048573 end
  truncate -s 2M g
  echo after >h
  zunk -cSf a.zunk f g h
  # The header, two data blocks, the header of the all-hole file, the plain member.
  [ "$(sp 'print(sum(len(x["data"]) for x in s.members("a.zunk")))')" = "$((1024 + 6))" ]

  run --separate-stderr zunk -tvf a.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [[ "${lines[0]}" == "-rw-r--r-- "*" 1048576 "*" f" ]]
  [[ "${lines[1]}" == "-rw-r--r-- "*" 2097152 "*" g" ]]
  [[ "${lines[2]}" == *" 6 "*" h" ]]

  # The same through a pipe, where nothing can be skipped by seeking.
  run --separate-stderr sh -c "cat a.zunk | \"$ZUNK\" -tf -"
  [ "$output" = "f
g
h" ]

  mkdir out
  cd out
  run --separate-stderr zunk -xf ../a.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  cmp f ../f
  cmp g ../g
  cmp h ../h
  [ "$(stat -c %s f) $(stat -c %s g)" = "1048576 2097152" ]
  [ "$(stat -c %b f)" -lt 2048 ]
  [ "$(stat -c %b g)" -eq 0 ]
}

@test "a sparse member extracted to a pipe gets its holes as zeros" {
  need_holes
  truncate -s 1M f
  put f 4096 middle
  zunk -cSf a.zunk f
  zunk -xOf a.zunk | cmp - f
  # Two members to one standard output, the second one not at the start of it.
  cp f g
  put g 0 start
  zunk -cSf b.zunk f g
  zunk -xOf b.zunk >both
  cat f g | cmp - both
}

@test "files without holes, or without --sparse, are archived as plain members" {
  need_holes
  head -c 65536 /dev/zero | tr '\0' 'x' >full
  truncate -s 1M holey
  put holey 0 x
  zunk -cSf a.zunk full
  zunk -cf b.zunk holey
  [ "$(sp 'print([(x["type"], x["size"]) for x in s.members("a.zunk") + s.members("b.zunk")])')" = \
    "[('0', 65536), ('0', 1048576)]" ]
}

@test "the oldyax format keeps the same layout" {
  need_holes
  regions f 5
  zunk -cS --format=oldyax -f a.zunk f
  run first_map a.zunk
  [ "$output" = "S 2560 1048576 [(0, 512), (8192, 512), (16384, 512), (24576, 512), (32768, 512), (1048576, 0)] 1 1" ]
  # The mode field keeps the file type bits in this format.
  [ "$(sp 'print(open("a.zunk","rb").read()[100:107])')" = "b'0100644'" ]
  mkdir out
  (cd out && zunk -xf ../a.zunk)
  cmp f out/f
}

@test "hand-made extension-format members: a trailing hole, an extension block" {
  sp '
a = b"a" * 512
blocks = [
  s.yax_sparse(b"short", 1000, [(0, 512), (1000, 0)], [a]),
  s.yax_sparse(b"many", 70000, [(i * 10000, 512) for i in range(5)] + [(69990, 10)],
               [bytes([65 + i]) * 512 for i in range(5)] + [b"F" * 10]),
  m.member(b"next", b"plain", mtime=s.MTIME),
]
open("a.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tvf a.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "-rw-r--r-- 0/0            1000 2001-09-09 01:46 short
-rw-r--r-- 0/0           70000 2001-09-09 01:46 many
-rw-r--r-- 0/0               5 2001-09-09 01:46 next" ]

  run --separate-stderr zunk -xf a.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  { head -c 512 /dev/zero | tr '\0' a; head -c 488 /dev/zero; } | cmp - short
  sp '
want = bytearray(70000)
for i in range(5):
    want[i * 10000:i * 10000 + 512] = bytes([65 + i]) * 512
want[69990:] = b"F" * 10
assert open("many", "rb").read() == want'
  [ "$(cat next)" = plain ]
}

@test "star sparse members in both star layouts" {
  # The old layout keeps four entries in the header and continues in an extension block; the
  # other has every entry in extension blocks.
  sp '
regs = [bytes([97 + i]) * 512 for i in range(5)]
pairs = [(i * 4096, 512) for i in range(5)] + [(30000, 0)]
blocks = [
  s.star_sparse(b"old", 30000, pairs, regs, in_header=True),
  s.star_sparse(b"new", 30000, pairs, regs, in_header=False),
  s.checksummed(s.star_times(m.header(b"plain", size=2, mtime=s.MTIME))) + m.data(b"ok"),
]
open("a.zunk", "wb").write(m.archive(blocks))
want = bytearray(30000)
for i in range(5):
    want[i * 4096:i * 4096 + 512] = bytes([97 + i]) * 512
open("want", "wb").write(want)'
  run --separate-stderr zunk -tvf a.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "-rw-r--r-- 0/0           30000 2001-09-09 01:46 old
-rw-r--r-- 0/0           30000 2001-09-09 01:46 new
-rw-r--r-- 0/0               2 2001-09-09 01:46 plain" ]
  run --separate-stderr zunk -xf a.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  cmp want old
  cmp want new
  [ "$(cat plain)" = ok ]
}

@test "a map entry beyond the real size is refused and the archive stays in step" {
  sp '
blocks = [
  s.yax_sparse(b"bad", 1000, [(600, 512)], [b"z" * 512]),
  m.member(b"next", b"plain", mtime=s.MTIME),
]
open("a.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tf a.zunk
  [ "$status" -eq 2 ]
  [ "$output" = "bad
next" ]
  [ "$stderr" = "zunk: bad: invalid sparse archive member
zunk: Exiting with failure status due to previous errors" ]

  run --separate-stderr zunk -xf a.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: bad: invalid sparse archive member
zunk: Exiting with failure status due to previous errors" ]
  [ "$(cat next)" = plain ]
  [ "$(stat -c %s bad)" = 0 ]
}

@test "an archive that ends inside the extension blocks" {
  sp '
pairs = [(i * 10, 1) for i in range(6)]
block = s.yax_sparse(b"cut", 100, pairs, [b"x"] * 6)
open("a.zunk", "wb").write(block[:512])'
  run --separate-stderr zunk -tf a.zunk
  [ "$status" -eq 2 ]
  [ "$output" = "cut" ]
  # The map's reader reports the end, then passing over the data finds it again and stops.
  [ "$stderr" = "zunk: Unexpected EOF in archive
zunk: Unexpected EOF in archive
zunk: Error is not recoverable: exiting now" ]
}

# The records of the first extended header without the times, then the member's name, type and
# size field, and the first bytes of its data.
pax_layout() {
  sp 'xs = s.members("'"$1"'")
x, h = xs[0], xs[1]
print([r for r in x["records"] if r[0] not in ("mtime", "atime", "ctime")])
print(h["name"], h["type"], h["size"])
print(h["data"][:60])'
}

@test "the three posix layouts: records, substitute names and the map in the data" {
  need_holes
  regions f 3
  while IFS='|' read -r version records name size data; do
    rm -rf a.zunk out
    zunk -cf a.zunk --format=posix --sparse-version="$version" f
    run pax_layout a.zunk
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "$records" ] || { echo "$version: ${lines[0]}"; false; }
    [[ "${lines[1]}" =~ ^$name' 0 '$size$ ]] || { echo "$version: ${lines[1]}"; false; }
    [ "${lines[2]}" = "$data" ] || { echo "$version: ${lines[2]}"; false; }

    run --separate-stderr zunk -tvf a.zunk
    [ "$status" -eq 0 ]
    [[ "$output" == "-rw-r--r-- "*" 1048576 "*" f" ]]

    mkdir out
    (cd out && cat ../a.zunk | zunk -xf -)
    cmp f out/f
    [ "$(stat -c %b out/f)" -lt 2048 ]
  done <<'EOF2'
0.0|[('YAX.sparse.size', '1048576'), ('YAX.sparse.numblocks', '4'), ('YAX.sparse.offset', '0'), ('YAX.sparse.numbytes', '512'), ('YAX.sparse.offset', '8192'), ('YAX.sparse.numbytes', '512'), ('YAX.sparse.offset', '16384'), ('YAX.sparse.numbytes', '512'), ('YAX.sparse.offset', '1048576'), ('YAX.sparse.numbytes', '0')]|f|1536|b'DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD'
0.1|[('YAX.sparse.size', '1048576'), ('YAX.sparse.numblocks', '4'), ('YAX.sparse.name', 'f'), ('YAX.sparse.map', '0,512,8192,512,16384,512,1048576,0')]|\./YAXSparseFile\.[0-9]+/f|1536|b'DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD'
1.0|[('YAX.sparse.major', '1'), ('YAX.sparse.minor', '0'), ('YAX.sparse.name', 'f'), ('YAX.sparse.realsize', '1048576')]|\./YAXSparseFile\.[0-9]+/f|2048|b'4\n0\n512\n8192\n512\n16384\n512\n1048576\n0\n\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
2.3|[('YAX.sparse.major', '2'), ('YAX.sparse.minor', '3'), ('YAX.sparse.name', 'f'), ('YAX.sparse.realsize', '1048576')]|\./YAXSparseFile\.[0-9]+/f|2048|b'4\n0\n512\n8192\n512\n16384\n512\n1048576\n0\n\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
EOF2
}

@test "with the map record deleted, version 0.1 writes the 0.0 records" {
  need_holes
  regions f 1
  zunk -cf a.zunk --format=posix --sparse-version=0.1 --pax-option=delete=YAX.sparse.map f
  run pax_layout a.zunk
  [ "${lines[0]}" = "[('YAX.sparse.size', '1048576'), ('YAX.sparse.numblocks', '2'), ('YAX.sparse.offset', '0'), ('YAX.sparse.numbytes', '512'), ('YAX.sparse.offset', '1048576'), ('YAX.sparse.numbytes', '0')]" ]
  [ "${lines[1]}" = "f 0 512" ]
  mkdir out
  (cd out && zunk -xf ../a.zunk)
  cmp f out/f
}

@test "a 1.0 map of exactly 512 bytes takes one block, of 513 bytes two" {
  need_holes
  # 45 regions and the trailing hole: a count line of 3 bytes, the final entry of 10, and 11
  # bytes for a region at a 6-digit offset, 12 at a 7-digit one.
  local i
  truncate -s 1M f512
  truncate -s 1M f513
  for ((i = 0; i < 41; i++)); do data f512 $(((200 + 2 * i) * 512)) 512; done
  for ((i = 0; i < 4; i++)); do data f512 $(((1960 + 2 * i) * 512)) 512; done
  for ((i = 0; i < 40; i++)); do data f513 $(((200 + 2 * i) * 512)) 512; done
  for ((i = 0; i < 5; i++)); do data f513 $(((1960 + 2 * i) * 512)) 512; done
  zunk -cf a.zunk --format=posix -S f512 f513
  run sp 'xs = s.members("a.zunk")
for h in xs[1], xs[3]:
    text = h["data"][:h["data"].index(b"\n1048576\n0\n") + 11]
    print(len(text), h["size"] - 45 * 512, h["data"][len(text):len(text) + 1])'
  [ "$output" = "512 512 b'D'
513 1024 b'\x00'" ]
  mkdir out
  (cd out && zunk -xf ../a.zunk)
  cmp f512 out/f512
  cmp f513 out/f513
}

@test "long and non-ASCII names keep their own name through the substitute" {
  need_holes
  local dir
  dir=$(printf 'd%.0s' $(seq 90))
  mkdir "$dir"
  truncate -s 1M "$dir/f" $'caf\xe9'
  put "$dir/f" 0 x
  put $'caf\xe9' 0 y
  for version in 0.1 1.0; do
    rm -rf a.zunk out
    zunk -cf a.zunk --format=posix --sparse-version=$version "$dir/f" $'caf\xe9'
    run --separate-stderr zunk -tf a.zunk
    [ "$output" = "$dir/f
caf\\351" ]
    mkdir out
    (cd out && zunk -xf ../a.zunk)
    cmp "$dir/f" "out/$dir/f"
    cmp $'caf\xe9' out/$'caf\xe9'
    [ "$(ls out)" = "$(printf '%s\n' $'caf\xe9' "$dir" | sort)" ]
  done
}

@test "malformed 1.0 maps" {
  while IFS='|' read -r map message; do
    MAP="$map" sp '
import os
text = os.environ["MAP"].encode().replace(b"^", b"\n")
recs = [(b"YAX.sparse.major", b"1"), (b"YAX.sparse.minor", b"0"), (b"YAX.sparse.name", b"f"),
        (b"YAX.sparse.realsize", b"1000")]
blocks = [s.pax_member(b"sub/f", recs, m.data(text) + b"a" * 512, size=1024),
          m.member(b"next", b"plain", mtime=s.MTIME)]
open("a.zunk", "wb").write(m.archive(blocks))'
    run --separate-stderr zunk -tf a.zunk
    [ "$status" -eq 2 ]
    [ "$output" = "f
next" ] || { echo "$map: $output"; false; }
    [ "$stderr" = "zunk: f: $message sparse archive member
zunk: Exiting with failure status due to previous errors" ] || { echo "$map: $stderr"; false; }
  done <<'EOF2'
1^0^12345678901234567890^|numeric overflow in
1^0^12x^|malformed
1^^512^|malformed
x^|malformed
1^-1^512^|malformed
1^9223372036854775808^512^|malformed
EOF2
}

@test "a 1.0 map of 19-digit numbers is read" {
  sp '
text = b"2\n0\n512\n1000\n0\n"
recs = [(b"YAX.sparse.major", b"1"), (b"YAX.sparse.minor", b"0"), (b"YAX.sparse.name", b"f"),
        (b"YAX.sparse.realsize", b"1000")]
blocks = [s.pax_member(b"sub/f", recs, m.data(text) + b"a" * 512, size=1024)]
open("a.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -xf a.zunk
  [ "$status" -eq 0 ]
  { head -c 512 /dev/zero | tr '\0' a; head -c 488 /dev/zero; } | cmp - f
}

@test "a map record without an entry count makes no sparse member" {
  sp '
recs = [(b"YAX.sparse.size", b"512"), (b"YAX.sparse.name", b"f"), (b"YAX.sparse.map", b"0,512")]
blocks = [s.pax_member(b"sub/f", recs, b"a" * 512, size=512, mtime=s.MTIME),
          m.member(b"next", b"plain", mtime=s.MTIME)]
open("a.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -xvf a.zunk
  [ "$status" -eq 2 ]
  [ "$output" = "f
next" ]
  [ "$stderr" = "zunk: Malformed extended header: excess YAX.sparse.map=512
zunk: Exiting with failure status due to previous errors" ]
  head -c 512 /dev/zero | tr '\0' a | cmp - f
  [ "$(cat next)" = plain ]
}

@test "comparing sparse members with the files on disk" {
  need_holes
  echo plain >g
  for format in yax posix; do
    rm -f f a.zunk
    truncate -s 1M f
    put f 300000 hello
    zunk -cSf a.zunk --format=$format f g
    touch -r f ref
    run --separate-stderr zunk -df a.zunk
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    # The change is undone afterwards. The member's real size is compared before its data,
    # in both layouts.
    while IFS='|' read -r change undo report; do
      eval "$change"
      touch -r ref f
      run --separate-stderr zunk -df a.zunk
      [ "$status" -eq 1 ]
      [ "$output" = "$report" ] || { echo "$format, $change: $output"; false; }
      [ "$stderr" = "" ]
      eval "$undo"
    done <<'EOF2'
put f 1000 X|zeros f 1000 1|f: File fragment at 512 is not a hole
put f 1048575 X|zeros f 1048575 1|f: File fragment at 1048064 is not a hole
put f 300004 Y|put f 300004 o|f: Contents differ
truncate -s 200000 f|truncate -s 1M f; put f 300000 hello|f: Size differs
printf EXTRA >>f|truncate -s 1M f|f: Size differs
EOF2
  done
}

# The volume names -f v1.zunk ... -f vN.zunk, under the directory prefix $2.
volume_names() {
  local i
  for ((i = 1; i <= $1; i++)); do printf -- '-f %sv%d.zunk ' "${2:-}" "$i"; done
}

@test "sparse members that cross a volume read back wherever the volume ends" {
  need_holes
  # Five 4 KiB regions, 64 KiB apart; and sixty 512-byte regions, whose 1.0 map takes two
  # blocks.
  truncate -s 320K sp
  for k in 0 16 32 48 64; do yes $k | head -c 4K | dd of=sp bs=4K seek=$k conv=notrunc status=none; done
  truncate -s 480K many
  for ((k = 0; k < 60; k++)); do data many $((k * 8192)) 512; done
  printf tail >after
  # Volumes of 20 blocks. The first member, of LEAD data blocks, moves the end of the first
  # volume to the place named.
  while read -r layout file lead place; do
    rm -rf v*.zunk out
    head -c $((lead * 512)) /dev/zero | tr '\0' L >lead
    case $layout in
      *yax) options=--format=$layout ;;
      # No access or change times: the extended headers keep the same size in every run.
      *) options="--format=posix --sparse-version=$layout --pax-option=delete=atime,delete=ctime" ;;
    esac
    zunk $options -cSM -b 1 -L 10 $(volume_names 9) lead "$file" after 2>err
    [ ! -s err ] || { cat err; false; }
    n=$(ls v*.zunk | wc -l)
    mkdir out
    run --separate-stderr sh -c "cd out && \"$ZUNK\" -xM -b 1 $(volume_names "$n" ../) </dev/null"
    [ "$status" -eq 0 ] && [ "$stderr" = "" ] || { echo "$layout $place: -x: $stderr"; false; }
    cmp lead out/lead
    cmp "$file" out/"$file"
    cmp after out/after
    run --separate-stderr zunk -tM -b 1 $(volume_names "$n") </dev/null
    [ "$status" -eq 0 ] && [ "$output" = "lead
$file
after" ] || { echo "$layout $place: -t: $output $stderr"; false; }
    run --separate-stderr zunk -dM -b 1 $(volume_names "$n") </dev/null
    [ "$status" -eq 0 ] && [ "$output" = "" ] && [ "$stderr" = "" ] ||
      { echo "$layout $place: -d: $output $stderr"; false; }
  done <<'EOF2'
yax sp 5 in-a-region
yax sp 9 at-a-region's-first-block
yax sp 17 at-the-first-region
yax sp 18 in-the-extension-blocks
oldyax sp 5 in-a-region
oldyax sp 9 at-a-region's-first-block
0.0 sp 2 in-a-region
0.0 sp 6 at-a-region's-first-block
0.1 sp 2 in-a-region
0.1 sp 6 at-a-region's-first-block
1.0 sp 1 in-a-region
1.0 sp 5 at-a-region's-first-block
1.0 sp 14 at-the-map
1.0 many 13 in-the-map
EOF2
}

@test "a map that does not fit its member is reported once and the next member is read" {
  # archive | the damaged member | its real size | the message
  while IFS='|' read -r builder name size message; do
    rm -rf a.zunk out
    sp "M = $builder"'
open("a.zunk", "wb").write(m.archive([M, m.member(b"next", b"nxt", mtime=s.MTIME)]))'
    expected="zunk: $name: $message sparse archive member
zunk: Exiting with failure status due to previous errors"
    run --separate-stderr zunk -tf a.zunk
    [ "$status" -eq 2 ] && [ "$output" = "$name
next" ] && [ "$stderr" = "$expected" ] || { echo "$name -t: $output $stderr"; false; }
    mkdir out
    cd out
    run --separate-stderr zunk -xf ../a.zunk
    [ "$status" -eq 2 ] && [ "$stderr" = "$expected" ] || { echo "$name -x: $stderr"; false; }
    # Nothing of the damaged member's data: no member made of it, nothing written.
    [ "$(ls | wc -l)" -eq 2 ]
    [ "$(stat -c %s "$name")" = 0 ]
    [ "$(cat next)" = nxt ]
    # With the size right on disk the compare reads the map too.
    truncate -s "$size" "$name"
    touch -d @1000000000 "$name"
    run --separate-stderr zunk -df ../a.zunk
    [ "$status" -eq 2 ] && [ "$output" = "" ] && [ "$stderr" = "$expected" ] ||
      { echo "$name -d: $output $stderr"; false; }
    cd ..
  done <<'EOF2'
s.yax_sparse(b"bad", 1000, [(600, 512)] * 5, [m.header(b"phantom")])|bad|1000|invalid
s.yax_sparse(b"over", 2048, [(0, 512), (1024, 512)], [b"A" * 512])|over|2048|invalid
s.pax_member(b"w", [(b"YAX.sparse.size", b"2048"), (b"YAX.sparse.numblocks", b"2"), (b"YAX.sparse.map", b"0,512,1024,512")], b"A" * 512, mtime=s.MTIME)|w|2048|invalid
s.pax_member(b"z", [(b"YAX.sparse.major", b"1"), (b"YAX.sparse.realsize", b"0")], b"", mtime=s.MTIME)|z|0|malformed
s.pax_member(b"u", [(b"YAX.sparse.major", b"1"), (b"YAX.sparse.realsize", b"2048")], s.map_text([(0, 512), (1024, 512)]) + b"A" * 512, mtime=s.MTIME)|u|2048|malformed
EOF2
}

@test "a huge entry count in the extended header allocates nothing ahead" {
  sp 'open("nb.zunk", "wb").write(m.archive([
  m.pax_header([(b"YAX.sparse.numblocks", b"1000000000000")]), m.member(b"m1"), m.member(b"next")]))'
  run --separate-stderr zunk -tf nb.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "m1
next" ]
  [ "$stderr" = "" ]
  # A count whose entries would take 1.6 GB, with far less address space than that; a build
  # whose start-up needs more (a sanitizer's) cannot tell.
  sp 'open("e8.zunk", "wb").write(m.archive([
  m.pax_header([(b"YAX.sparse.numblocks", b"100000000")]), m.member(b"m1"), m.member(b"next")]))'
  (ulimit -v 400000 && zunk --version >/dev/null 2>&1) || skip "zunk does not start in 400 MB"
  run --separate-stderr sh -c "ulimit -v 400000 && exec \"$ZUNK\" -tf e8.zunk"
  [ "$status" -eq 0 ]
  [ "$output" = "m1
next" ]
  [ "$stderr" = "" ]
}

@test "a read error while looking for holes is reported as the plain dump reports it" {
  # A sysfs attribute of 4096 bytes without disk blocks whose reads fail.
  f=/sys/class/net/lo/speed
  [ -r "$f" ] && ! cat "$f" >/dev/null 2>&1 || skip "no sysfs attribute whose reads fail"
  [ "$(stat -c %b "$f")" = 0 ] || skip "$f occupies disk blocks"
  run --separate-stderr zunk -cSf s.zunk "$f"
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Removing leading \`/' from member names
zunk: $f: Read error at byte 0, while reading 4096 bytes: Invalid argument
zunk: Exiting with failure status due to previous errors" ]
  run --separate-stderr zunk -cSf s.zunk --ignore-failed-read "$f"
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: Removing leading \`/' from member names
zunk: $f: Warning: Read error at byte 0, while reading 4096 bytes: Invalid argument" ]
  # Stored as a plain member, its unread bytes as zeros.
  [ "$(sp 'x = s.members("s.zunk")[0]
print(x["type"], x["size"], x["data"] == bytes(4096))')" = "0 4096 True" ]
}

@test "a sparse member written to a file on standard output gets its holes as zeros" {
  need_holes
  truncate -s 320K f
  put f 0 start
  put f 200000 middle
  zunk -cSf h.zunk f
  yes Z | head -c 400K >ex
  zunk -xOf h.zunk 1<>ex
  cmp -n 327680 f ex
  [ "$(tail -c +327681 ex | tr -d 'Z\n')" = "" ]
}

@test "a real size without a map that makes the member sparse never moves the archive out of step" {
  # records | the member's size field | the message
  while IFS='|' read -r records size message; do
    rm -rf a.zunk d.zunk out
    sp "R = $records"'
M = s.pax_member(b"z", R, b"A" * 512, size='"$size"', mtime=s.MTIME)
open("a.zunk", "wb").write(m.archive([M, m.member(b"next", b"nxt", mtime=s.MTIME)]))'
    status_wanted=0 expected=""
    [ -z "$message" ] || {
      status_wanted=2
      expected="zunk: $message
zunk: Exiting with failure status due to previous errors"
    }
    # The data that follows is the member's own: the listing, the extraction, the compare and
    # the deletions all find the next member right after it.
    run --separate-stderr zunk -tvf a.zunk
    [ "$status" -eq "$status_wanted" ] && [ "$stderr" = "$expected" ] &&
      [ "$output" = "-rw-r--r-- 0/0             512 2001-09-09 01:46 z
-rw-r--r-- 0/0               3 2001-09-09 01:46 next" ] || { echo "$records -t: $output $stderr"; false; }
    mkdir out
    cd out
    run --separate-stderr zunk -xf ../a.zunk
    [ "$status" -eq "$status_wanted" ] && [ "$stderr" = "$expected" ] || { echo "$records -x: $stderr"; false; }
    head -c 512 /dev/zero | tr '\0' A | cmp - z
    [ "$(cat next)" = nxt ]
    run --separate-stderr zunk -df ../a.zunk
    [ "$status" -eq "$status_wanted" ] && [ "$output" = "" ] && [ "$stderr" = "$expected" ] ||
      { echo "$records -d: $output $stderr"; false; }
    cd ..
    for gone in z next; do
      cp a.zunk d.zunk
      run --separate-stderr zunk -f d.zunk --delete "$gone"
      [ "$status" -eq "$status_wanted" ] && [ "$stderr" = "$expected" ] ||
        { echo "$records --delete $gone: $stderr"; false; }
      run --separate-stderr zunk -xOf d.zunk
      [ "$output" = "$([ $gone = z ] && echo nxt || head -c 512 /dev/zero | tr '\0' A)" ] ||
        { echo "$records after --delete $gone: $output $stderr"; false; }
    done
  done <<'EOF2'
[(b"YAX.sparse.numblocks", b"0"), (b"YAX.sparse.realsize", b"2048")]|512|
[(b"YAX.sparse.realsize", b"2048")]|512|
[(b"YAX.sparse.size", b"2048")]|512|
[(b"YAX.sparse.size", b"2048"), (b"YAX.sparse.name", b"z"), (b"YAX.sparse.map", b"0,512")]|512|Malformed extended header: excess YAX.sparse.map=512
[(b"size", b"512"), (b"YAX.sparse.realsize", b"2048")]|0|
[(b"YAX.sparse.realsize", b"2048"), (b"size", b"512")]|0|
EOF2
}

@test "posix sparse members are selected and excluded by their own name" {
  # The layouts that keep the name in a record of their own, as they are written.
  while IFS='|' read -r records payload; do
    rm -rf a.zunk out
    sp "R = $records"'
M = s.pax_member(b"./YAXSparseFile.7/sp", R, '"$payload"', mtime=s.MTIME)
open("a.zunk", "wb").write(m.archive([M, m.member(b"next", b"nxt", mtime=s.MTIME)]))'
    run --separate-stderr zunk -tf a.zunk
    [ "$status" -eq 0 ] && [ "$output" = "sp
next" ] || { echo "$records: $output $stderr"; false; }
    # arguments | the listing
    while IFS='|' read -r args listing; do
      # The arguments are split but never expanded as file names.
      set -f
      run --separate-stderr zunk -tf a.zunk $args
      set +f
      [ "$status" -eq 0 ] && [ "$stderr" = "" ] && [ "$output" = "$listing" ] ||
        { echo "$records $args: $output $stderr"; false; }
    done <<'EOF3'
sp|sp
--wildcards s*|sp
--exclude=sp|next
--exclude=s*|next
--transform=s/sp/q/ --show-transformed-names sp|q
--transform=s/sp/q/ --show-transformed-names --exclude=sp|next
EOF3
    mkdir out
    (cd out && zunk -xf ../a.zunk sp)
    [ "$(ls out)" = sp ]
    { head -c 512 /dev/zero | tr '\0' a; head -c 1024 /dev/zero; } | cmp - out/sp
  done <<'EOF2'
[(b"YAX.sparse.size", b"1536"), (b"YAX.sparse.numblocks", b"2"), (b"YAX.sparse.name", b"sp"), (b"YAX.sparse.map", b"0,512,1536,0")]|b"a" * 512
[(b"YAX.sparse.major", b"1"), (b"YAX.sparse.minor", b"0"), (b"YAX.sparse.name", b"sp"), (b"YAX.sparse.realsize", b"1536")]|s.map_text([(0, 512), (1536, 0)]) + b"a" * 512
EOF2
}
