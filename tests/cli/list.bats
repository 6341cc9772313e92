#!/usr/bin/env bats
# Listing archives: names, the verbose line, long names, zero blocks, bad headers,
# member selection and the label test, on hand-made archives.
load common

# a.zunk: a regular file with owner names, an executable without, a long name.
make_basic() {
  mkpy '
blocks = [
  m.member(b"a", b"hello", mtime=1000000000, uname=b"alice", gname=b"staff", uid=1000, gid=50),
  m.member(b"dir/b", b"", mode=0o755),
  m.long_record(b"L", b"x" * 150),
  m.member(b"short", b"zz"),
]
open("a.zunk", "wb").write(m.archive(blocks))'
}

long_x=$(printf 'x%.0s' $(seq 150))

@test "names and verbose lines" {
  make_basic
  run --separate-stderr zunk -tf a.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "a
dir/b
$long_x" ]

  run --separate-stderr zunk -tvf a.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "-rw-r--r-- alice/staff       5 2001-09-09 01:46 a
-rwxr-xr-x 0/0               0 1970-01-01 00:00 dir/b
-rw-r--r-- 0/0               2 1970-01-01 00:00 $long_x" ]
}

@test "block numbers name the long-name record of a member" {
  make_basic
  run --separate-stderr zunk -tf a.zunk --block-number
  [ "$status" -eq 0 ]
  [ "$output" = "block 0: a
block 2: dir/b
block 3: $long_x
block 7: ** Block of NULs **" ]
}

@test "names from the prefix field, the v7 layout and trailing slashes" {
  mkpy '
blocks = [
  m.member(b"file", b"", prefix=b"pre/fix"),
  m.v7_header(b"v7name", prefix=b"ignored", uid=12, gid=34, uname=b"nobody"),
  m.member(b"odd/", b""),
  m.header(b"sub/", typeflag=b"5", mode=0o700),
]
open("p.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tvf p.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "-rw-r--r-- 0/0               0 1970-01-01 00:00 pre/fix/file
-rw-r--r-- 12/34             0 1970-01-01 00:00 v7name
drw-r--r-- 0/0               0 1970-01-01 00:00 odd/
drwx------ 0/0               0 1970-01-01 00:00 sub/" ]
}

@test "member kinds in the verbose line" {
  mkpy '
blocks = [
  m.header(b"hard", typeflag=b"1", linkname=b"target", size=5),
  m.header(b"sym", typeflag=b"2", linkname=b"to where", mode=0o777),
  m.header(b"chr", typeflag=b"3", devmajor=4, devminor=64, mode=0o620),
  m.header(b"blk", typeflag=b"4", devmajor=8, devminor=1, mode=0o660),
  m.header(b"fifo", typeflag=b"6"),
  m.header(b"cont", typeflag=b"7"),
  m.header(b"odd", typeflag=b"Q"),
  m.member(b"after", b"x"),
]
open("k.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tvf k.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "hrw-r--r-- 0/0               0 1970-01-01 00:00 hard link to target
lrwxrwxrwx 0/0               0 1970-01-01 00:00 sym -> to where
crw--w---- 0/0            4,64 1970-01-01 00:00 chr
brw-rw---- 0/0             8,1 1970-01-01 00:00 blk
prw-r--r-- 0/0               0 1970-01-01 00:00 fifo
Crw-r--r-- 0/0               0 1970-01-01 00:00 cont
?rw-r--r-- 0/0               0 1970-01-01 00:00 odd unknown file type \`Q'
-rw-r--r-- 0/0               1 1970-01-01 00:00 after" ]
}

@test "the owner block widens for long names and stays wide" {
  mkpy '
blocks = [
  m.member(b"one", uname=b"averyveryverylonguser", gname=b"g"),
  m.member(b"two", uname=b"u", gname=b"g"),
]
open("w.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tvf w.zunk
  [ "$output" = "-rw-r--r-- averyveryverylonguser/g 0 1970-01-01 00:00 one
-rw-r--r-- u/g                     0 1970-01-01 00:00 two" ]
  run --separate-stderr zunk -tvf w.zunk --numeric-owner
  [ "${lines[1]}" = "-rw-r--r-- 0/0               0 1970-01-01 00:00 two" ]
}

@test "zero blocks end the archive; a lone one is reported" {
  mkpy '
open("zz.zunk", "wb").write(m.archive([m.zero_block(), m.zero_block(), m.member(b"hidden")]))
open("z1.zunk", "wb").write(m.archive([m.member(b"first"), m.zero_block(), m.member(b"second")], eot=False))'
  run --separate-stderr zunk -tf zz.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "" ]

  run --separate-stderr zunk -tf z1.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "first" ]
  [ "$stderr" = "zunk: A lone zero block at 2" ]

  run --separate-stderr zunk -tf z1.zunk --warning=no-alone-zero-block
  [ "$stderr" = "" ]

  run --separate-stderr zunk -tf z1.zunk --ignore-zeros
  [ "$status" -eq 0 ]
  [ "$output" = "first
second" ]
  run --separate-stderr zunk -tf zz.zunk -i
  [ "$output" = "hidden" ]
}

@test "bad headers: reported once per run of bad blocks, status 2" {
  mkpy '
bad = m.header(b"bad", chksum=b"0000000\0")
blocks = [bad, bad, bad, m.member(b"good"), bad, bad, m.member(b"better")]
open("b.zunk", "wb").write(m.archive(blocks))
open("b2.zunk", "wb").write(m.archive([m.member(b"one"), m.zero_block(), bad, m.member(b"two")]))'
  run --separate-stderr zunk -tf b.zunk
  [ "$status" -eq 2 ]
  [ "$output" = "good
better" ]
  [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Skipping to next header
zunk: Skipping to next header
zunk: Exiting with failure status due to previous errors" ]

  # Under -i the zero block leaves the good-header state, so only the skip is reported;
  # the note names the block after the bad one, which has just been passed over.
  run --separate-stderr zunk -tf b2.zunk -i --block-number
  [ "$status" -eq 2 ]
  [ "${lines[0]}" = "block 0: one" ]
  [ "${lines[1]}" = "block 1: ** Block of NULs **" ]
  [ "${lines[2]}" = "block 3: block 3: two" ]
  [ "${lines[3]}" = "block 4: ** Block of NULs **" ]
  [ "${lines[-1]}" = "block 20: ** End of File **" ]
  [ "${#lines[@]}" -eq 20 ]
  [ "$stderr" = "zunk: Skipping to next header
zunk: Exiting with failure status due to previous errors" ]
}

@test "selection by name: not found, occurrences, wildcards" {
  mkpy '
blocks = [m.member(b"d/x"), m.member(b"d/y"), m.member(b"a"), m.member(b"a", b"2"), m.member(b"a", b"33")]
open("s.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tvf s.zunk --occurrence=2 a
  [ "$status" -eq 0 ]
  [ "$output" = "-rw-r--r-- 0/0               1 1970-01-01 00:00 a" ]

  run --separate-stderr zunk -tf s.zunk d
  [ "$output" = "d/x
d/y" ]

  run --separate-stderr zunk -tf s.zunk --occurrence=4 a
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: a: Required occurrence not found in archive
zunk: Exiting with failure status due to previous errors" ]

  run --separate-stderr zunk -tf s.zunk 'd/*' 'q*'
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$stderr" = "zunk: Pattern matching characters used in file names
zunk: Use --wildcards to enable pattern matching, or --no-wildcards to suppress this warning
zunk: d/*: Not found in archive
zunk: q*: Not found in archive
zunk: Exiting with failure status due to previous errors" ]

  run --separate-stderr zunk -tf s.zunk --wildcards 'd/*'
  [ "$status" -eq 0 ]
  [ "$output" = "d/x
d/y" ]
}

@test "--newer selects by the header time; unselected directories can be reported" {
  mkpy '
blocks = [m.member(b"old", mtime=999), m.member(b"same", mtime=1000), m.member(b"new", mtime=1001),
          m.header(b"olddir/", typeflag=b"5", mtime=5)]
open("n.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tf n.zunk --newer=@1000 --show-omitted-dirs
  [ "$status" -eq 0 ]
  [ "$output" = "same
new" ]
  [ "$stderr" = "zunk: Option --after-date: Treating date \`@1000' as 1970-01-01 00:16:40
zunk: olddir: Omitting" ]
}

@test "transformed and stripped names show only with --show-transformed-names" {
  mkpy 'open("t.zunk", "wb").write(m.archive([m.member(b"/abs/dir/file")]))'
  run --separate-stderr zunk -tf t.zunk --strip-components=1 --transform='s/file/FILE/'
  [ "$output" = "/abs/dir/file" ]
  [ "$stderr" = "zunk: Removing leading \`/' from member names" ]
  run --separate-stderr zunk -tf t.zunk --strip-components=1 --transform='s/file/FILE/' \
    --show-transformed-names
  [ "$output" = "dir/FILE" ]
}

@test "reading from a pipe, and record sizes" {
  make_basic
  run --separate-stderr bash -c 'cat a.zunk | exec -a zunk "$ZUNK" -tf -'
  [ "$status" -eq 0 ]
  [ "${#lines[@]}" -eq 3 ]
  mkpy 'open("r1.zunk", "wb").write(m.archive([m.member(b"one", b"1")], record=1))'
  [ "$(stat -c %s r1.zunk)" -eq 2048 ]
  run --separate-stderr zunk -tf r1.zunk -b 1
  [ "$status" -eq 0 ]
  [ "$output" = "one" ]
  run --separate-stderr bash -c 'cat r1.zunk | exec -a zunk "$ZUNK" -tf - -b 3'
  [ "$status" -eq 0 ]
  [ "$output" = "one" ]
}

@test "a large member is passed over, not read" {
  # 1 GiB of member data that is never written: a sparse file.
  mkpy '
size = 1 << 30
with open("big.zunk", "wb") as f:
    f.write(m.header(b"big", size=size))
    f.seek(512 + size)
    f.write(m.archive([m.member(b"after", b"z")]))'
  run --separate-stderr zunk -tvf big.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "-rw-r--r-- 0/0      1073741824 1970-01-01 00:00 big
-rw-r--r-- 0/0               1 1970-01-01 00:00 after" ]
}

@test "the label test and volume headers" {
  mkpy '
blocks = [m.header(b"Backup Volume 2", typeflag=b"V", mtime=86400), m.member(b"f")]
open("v.zunk", "wb").write(m.archive(blocks))'
  # Without names the label is shown; with names only the status answers.
  run --separate-stderr zunk --test-label -f v.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "Backup Volume 2" ]
  run --separate-stderr zunk --test-label -f v.zunk 'Backup Volume 2'
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  run --separate-stderr zunk --test-label -vf v.zunk 'Backup Volume 2'
  [ "$output" = "Backup Volume 2" ]
  run --separate-stderr zunk --test-label -f v.zunk Backup
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Backup: Not found in archive
zunk: Exiting with failure status due to previous errors" ]
  run --separate-stderr zunk --test-label -M -f v.zunk Backup
  [ "$status" -eq 0 ]
  # A volume header reaches the listing even when names select nothing else.
  run --separate-stderr zunk -tvf v.zunk f
  [ "$output" = "Vrw-r--r-- 0/0               0 1970-01-02 00:00 Backup Volume 2--Volume Header--
-rw-r--r-- 0/0               0 1970-01-01 00:00 f" ]
}

@test "a listing lost on a full device: write error, status 2" {
  [ -w /dev/full ] || skip "no /dev/full"
  make_basic
  run --separate-stderr bash -c 'exec -a zunk "$ZUNK" -tf a.zunk >/dev/full'
  [ "$status" -eq 2 ]
  # The lost lines were noticed when they were flushed, so no stale error text follows.
  [ "$stderr" = "zunk: write error" ]
}

@test "not an archive at all" {
  head -c 2048 /dev/urandom > junk
  run --separate-stderr zunk -tf junk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Skipping to next header
zunk: Exiting with failure status due to previous errors" ]
}

@test "-N takes a date sample file; --mode and --mtime show in the listing" {
  mkpy '
blocks = [m.member(b"old", mtime=999), m.member(b"same", mtime=1000), m.member(b"new", mtime=1001)]
open("n.zunk", "wb").write(m.archive(blocks))'
  touch -d @1000 ref
  run --separate-stderr zunk -tf n.zunk -N ./ref
  [ "$status" -eq 0 ]
  [ "$output" = "same
new" ]

  printf 'x' > f
  chmod 644 f
  zunk -cf c.zunk --mode=u+x,o-r --mtime='2001-09-09 01:46:40' f
  run --separate-stderr zunk -tvf c.zunk
  local owner="$(id -un)/$(id -gn)"
  [ "$output" = "$(printf -- '-rwxr----- %s %*s 2001-09-09 01:46 f' "$owner" $((18 - ${#owner})) 1)" ]
}

@test "a posix volume label comes first and shows the label, not other global records" {
  mkpy '
g = m.pax_header([(b"YAX.volume.label", b"Weekly"), (b"path", b"renamed")], typeflag=b"g",
                 mtime=86400)
x = m.pax_header([(b"mtime", b"5")])
open("g.zunk", "wb").write(m.archive([g, x, m.member(b"f", b"x")]))'
  run --separate-stderr zunk -tvf g.zunk
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "V--------- 0/0               0 1970-01-02 00:00 Weekly--Volume Header--" ]
  [ "${#lines[@]}" -eq 2 ]
}

@test "a lone zero block before the end of the data; zero blocks before a first bad header" {
  mkpy '
bad = m.header(b"bad", chksum=b"0000000\0")
open("ze.zunk", "wb").write(m.member(b"first", b"x") + m.zero_block())
open("zb.zunk", "wb").write(m.archive([m.zero_block(), bad, m.member(b"x")]))'
  # The end of the data is not a second zero block: warned, status unchanged.
  run --separate-stderr zunk -tf ze.zunk -b 1
  [ "$status" -eq 0 ]
  [ "$output" = "first" ]
  [ "$stderr" = "zunk: A lone zero block at 3" ]

  # Under -i a zero block leaves the state as it was: no header has been read yet.
  run --separate-stderr zunk -tf zb.zunk -i
  [ "$status" -eq 2 ]
  [ "$output" = "x" ]
  [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Skipping to next header
zunk: Exiting with failure status due to previous errors" ]
}

@test "long link and long name records: block numbers, stripping, link targets" {
  mkpy '
blocks = [m.long_record(b"L", b"y" * 200),
          m.long_record(b"K", b"t/" * 60) + m.header(b"sym", typeflag=b"2"),
          m.member(b"a/b/c")]
open("l.zunk", "wb").write(m.archive(blocks))'
  y200=$(printf 'y%.0s' $(seq 200))
  t120=$(printf 't/%.0s' $(seq 60))
  run --separate-stderr zunk -tvf l.zunk --block-number
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "block 0: lrw-r--r-- 0/0               0 1970-01-01 00:00 $y200 -> $t120" ]
  [ "${lines[1]}" = "block 5: -rw-r--r-- 0/0               0 1970-01-01 00:00 a/b/c" ]
  # Too few components leave an empty name; a symbolic link's target is never stripped.
  run --separate-stderr zunk -tf l.zunk --strip-components=2 --show-transformed-names
  [ "$status" -eq 0 ]
  [ "$output" = "
c" ]
  run --separate-stderr zunk -tvf l.zunk --strip-components=2 --show-transformed-names
  [ "${lines[0]}" = "lrw-r--r-- 0/0               0 1970-01-01 00:00  -> $t120" ]
}

@test "a time the platform cannot break down lists as a number and widens the date column" {
  mkpy '
h = bytearray(m.member(b"far"))
h[136:148] = b"\x80" + (1 << 60).to_bytes(11, "big")
h[148:156] = b" " * 8
h[148:156] = b"%06o\0 " % sum(h)
open("t.zunk", "wb").write(m.archive([bytes(h), m.member(b"near", mtime=60)]))'
  run --separate-stderr zunk -tvf t.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "-rw-r--r-- 0/0               0 1152921504606846976 far
-rw-r--r-- 0/0               0 1970-01-01 00:01    near" ]
}

@test "a huge declared size of a long name or extended header claims no memory before its data" {
  # Each archive is one header declaring 2^62 bytes of data, then one zero block.
  mkpy '
for k in "LKxg":
    h = bytearray(m.header(b"h", typeflag=k.encode()))
    h[124:136] = b"\x80" + (1 << 62).to_bytes(11, "big")
    h[148:156] = b" " * 8
    h[148:156] = b"%06o\0 " % sum(h)
    open("huge-%s.zunk" % k, "wb").write(bytes(h) + m.zero_block())'
  local kind ending
  for kind in L K x g; do
    # The reading goes on after a long record and stops after an extended header.
    case $kind in
      [LK]) ending="zunk: Exiting with failure status due to previous errors" ;;
      *) ending="zunk: Error is not recoverable: exiting now" ;;
    esac
    run --separate-stderr zunk -tf huge-$kind.zunk
    [ "$status" -eq 2 ] || { echo "for $kind: $status $stderr"; return 1; }
    [ "$output" = "" ]
    [ "$stderr" = "zunk: Unexpected EOF in archive
$ending" ]
  done
}

@test "a long posix name selects and excludes its member, also under a transformation" {
  local n
  n=p$(printf %0146d 0)end
  echo hi >"$n"
  zunk -H posix -cf lp.zunk "$n"
  rm "$n"
  [ ${#n} -eq 150 ]
  # args|listed: the header block holds only the first 100 bytes of the name.
  local args listed transform failures=0
  for transform in "" "--transform=s/^p/q/"; do
    while IFS='|' read -r args listed; do
      eval "local a=($args)"
      run --separate-stderr zunk -tf lp.zunk ${transform:+"$transform"} "${a[@]}"
      if [ "$status" -ne 0 ] || [ -n "$stderr" ] || [ "$output" != "$listed" ]; then
        echo "for: $transform $args: $status $output $stderr"
        failures=$((failures + 1))
      fi
    done <<EOF
"$n"|$n
--wildcards '*end'|$n
--exclude="$n"|
--exclude='*end'|
EOF
    mkdir out
    run --separate-stderr zunk -xf lp.zunk -C out ${transform:+"$transform"} "$n"
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$(ls out)" = "$([ -n "$transform" ] && echo "q${n#p}" || echo "$n")" ]
    rm -r out
  done
  [ "$failures" -eq 0 ]
}

@test "owner names and removed prefixes from the archive are quoted" {
  mkpy '
blocks = [m.member(b"f", uname=b"ev\x1b[31mil\x1b[0m", gname=b"g\nx"),
          m.member(b"g", uname=b"u", gname=b"gg")]
open("ug.zunk", "wb").write(m.archive(blocks))
blocks = [m.member(b"\x1b]0;pwned\x07/../x"), m.hardlink(b"l", b"\x1b]1;t\x07/../x")]
open("esc.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tvf ug.zunk
  [ "$status" -eq 0 ]
  # The column takes the width of the quoted names, wider than their bytes.
  [ "$output" = '-rw-r--r-- ev\033[31mil\033[0m/g\nx 0 1970-01-01 00:00 f
-rw-r--r-- u/gg                     0 1970-01-01 00:00 g' ]

  run --separate-stderr zunk -tf esc.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = 'zunk: Removing leading `\033]0;pwned\a/../'"'"' from member names
zunk: Removing leading `\033]1;t\a/../'"'"' from hard link targets' ]
}

@test "case conversions change whole characters of the locale" {
  [ "$(LC_ALL=C.UTF-8 locale charmap 2>/dev/null)" = UTF-8 ] || skip "no C.UTF-8 locale"
  export LC_ALL=C.UTF-8
  touch éclair ÉTÉ
  zunk -cf e.zunk éclair ÉTÉ
  # expression|result for éclair and ÉTÉ
  local expr want failures=0
  while IFS='|' read -r expr want; do
    run --separate-stderr zunk -tf e.zunk --show-transformed-names --transform="$expr"
    if [ "$status" -ne 0 ] || [ -n "$stderr" ] || [ "${output//$'\n'/ }" != "$want" ]; then
      echo "for $expr: want $want, got $status ${output//$'\n'/ } $stderr"
      failures=$((failures + 1))
    fi
  done <<'EOF'
s/.*/\U&/|ÉCLAIR ÉTÉ
s/./\u&/|Éclair ÉTÉ
s/.*/\L&/|éclair été
s/./\l&/|éclair éTÉ
s/\(.\)\(.*\)/\2\u\1/|clairÉ TÉÉ
s/.*/\L\u&/|Éclair ÉTÉ
EOF
  [ "$failures" -eq 0 ]
}
