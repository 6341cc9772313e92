#!/usr/bin/env bats
# Incremental dumps: the snapshot file, level 0 and level 1 dumps, their directory listings,
# renamed directories, and extraction that removes what a later level no longer lists.

load common

# The listing of a level-0 dump of make_tree's tree, old style or with a snapshot.
tree_listing="drwxr-xr-x 14 d/
Y a
D old
D sub

drwxr-xr-x 4 d/old/
Y o

drwxr-xr-x 4 d/sub/
Y b

-rw-r--r-- 2 d/a
-rw-r--r-- 2 d/old/o
-rw-r--r-- 2 d/sub/b"

# Prints the snapshot file $1 in a readable form, checking its layout on the way: the first
# line, then "start ok" when the start time is two well-formed numbers, then one line per
# record sorted by name: the NFS flag, the name, "stat" when modification time, device and
# inode are those of the directory on disk now ("old-mtime" when only the time differs, else
# the raw numbers), and the entries. The file must end right after the last record.
snapshot() {
  python3 - "$@" <<'EOF'
import os, sys
data = open(sys.argv[1], "rb").read()
line, rest = data.split(b"\n", 1)
print(line.decode())
fields = rest.split(b"\0")
assert fields[-1] == b"", "the file ends with a NUL"
fields = fields[:-1]
sec, nsec = fields[0], fields[1]
assert sec.lstrip(b"-").isdigit() and nsec.isdigit() and int(nsec) < 10**9
print("start ok")
i = 2
records = []
while i < len(fields):
    nfs, msec, mnsec, dev, ino, name = fields[i:i + 6]
    i += 6
    entries = []
    while fields[i] != b"":
        entries.append(fields[i].decode())
        i += 1
    assert fields[i + 1] == b"", "a record ends with two NULs"
    i += 2
    st = os.lstat(name)
    now = (st.st_mtime_ns // 10**9, st.st_mtime_ns % 10**9, st.st_dev, st.st_ino)
    got = (int(msec), int(mnsec), int(dev), int(ino))
    if got == now:
        what = "stat"
    elif got[2:] == now[2:]:
        what = "old-mtime"
    else:
        what = " ".join(map(str, got))
    records.append("%s %s %s %s" % (nfs.decode(), name.decode(), what, " ".join(entries)))
for r in sorted(records):
    print(r.rstrip())
EOF
}

# A tree whose files and directories all carry old times.
make_tree() {
  umask 022
  mkdir -p d/sub d/old
  echo a > d/a
  echo b > d/sub/b
  echo o > d/old/o
  touch -d '2020-01-01 00:00' d/a d/sub/b d/old/o d/sub d/old d
}

# Lists an archive with the directory listings, owners and dates left out.
list_incremental() {
  zunk -tvvv -G -f "$1" | sed -E 's/^([-d][-rwx]{9}) [^ ]+ +([0-9]+) [0-9-]+ [0-9:]+ /\1 \2 /'
}

# The same with member names only.
list_names() {
  zunk -tvvv -G -f "$1" | sed -E 's/^[-d][-rwx]{9} [^ ]+ +[0-9]+ [0-9-]+ [0-9:]+ //'
}

@test "a level-0 dump: every file, directories with listings, and a format-2 snapshot" {
  make_tree
  run --separate-stderr zunk --owner=0 --group=0 -cf l0.zunk -g snap d
  [ "$status" -eq 0 ] && [ -z "$output$stderr" ]

  run snapshot snap
  [ "$status" -eq 0 ]
  [ "$output" = "YAX zunk-1.23-2
start ok
0 d stat Ya Dold Dsub
0 d/old stat Yo
0 d/sub stat Yb" ]

  run list_incremental l0.zunk
  [ "$output" = "$tree_listing" ]

  # Without -G the listings are not shown; the directories are members of type 'D'.
  run zunk -tvvf l0.zunk
  [ "${lines[0]:0:1}" = d ] && [ "${#lines[@]}" -eq 6 ]
  run python3 -c 'import sys; d=open("l0.zunk","rb").read(); print(chr(d[156]), d[512:526])'
  [ "$output" = "D b'Ya\\x00Dold\\x00Dsub\\x00\\x00'" ]
}

@test "the snapshot of a single directory, byte by byte" {
  umask 022
  mkdir d && echo x > d/f
  zunk -cf a.zunk -g snap d
  run python3 - <<'EOF'
import os, re
data = open("snap", "rb").read()
st = os.stat("d")
m = re.fullmatch(rb"YAX zunk-1\.23-2\n(-?\d+)\0(\d+)\0(.*)", data, re.S)
rec = b"0\0%d\0%d\0%d\0%d\0d\0Yf\0\0\0" % (st.st_mtime_ns // 10**9, st.st_mtime_ns % 10**9,
                                           st.st_dev, st.st_ino)
print(m is not None and m.group(3) == rec)
EOF
  [ "$output" = True ]
}

@test "a level-1 dump carries exactly what changed, and its listings say what is gone" {
  make_tree
  zunk -cf l0.zunk -g snap d
  cp snap snap.0
  echo more >> d/a && touch -d '2030-01-01 00:00' d/a
  echo new > d/new
  rm d/sub/b
  mv d/old d/renamed
  mkdir d/newdir && echo x > d/newdir/x
  run --separate-stderr zunk --owner=0 --group=0 -cf l1.zunk -g snap \
    --warning=new-directory --warning=rename-directory d
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: d/newdir: Directory is new
zunk: d/renamed: Directory has been renamed from \`d/old'" ]

  run list_incremental l1.zunk
  [ "$output" = "drwxr-xr-x 49 d/
Y a
Y new
D newdir
D renamed
D sub
R d/old
T d/renamed

drwxr-xr-x 4 d/newdir/
Y x

drwxr-xr-x 4 d/renamed/
N o

drwxr-xr-x 1 d/sub/

-rw-r--r-- 7 d/a
-rw-r--r-- 4 d/new
-rw-r--r-- 2 d/newdir/x" ]

  # The renamed directory is recorded under its new name, the removed file is gone from its
  # listing, and the listings hold only Y, N and D entries. A directory's time is taken when
  # it is first recorded and when something in it is dumped: nothing in d/sub was.
  run snapshot snap
  [ "$output" = "YAX zunk-1.23-2
start ok
0 d stat Ya Ynew Dnewdir Drenamed Dsub
0 d/newdir stat Yx
0 d/renamed stat No
0 d/sub old-mtime" ]

  # The next level carries the directories and the one file whose time lies ahead.
  run zunk -cf l2.zunk -g snap d
  run zunk -tf l2.zunk
  [ "$output" = "d/
d/newdir/
d/renamed/
d/sub/
d/a" ]
}

@test "extracting level 0 then level 1 with -g /dev/null rebuilds the tree of level 1" {
  make_tree
  zunk -cf l0.zunk -g snap d
  echo more >> d/a && touch -d '2030-01-01 00:00' d/a
  echo new > d/new
  rm d/sub/b
  mv d/old d/renamed
  mkdir d/newdir && echo x > d/newdir/x
  zunk -cf l1.zunk -g snap d
  find d | sort > want

  mkdir out && cd out
  zunk -xf ../l0.zunk -g /dev/null
  echo stray > d/stray
  run --separate-stderr zunk -xvf ../l1.zunk -g /dev/null --warning=no-timestamp
  [ "$status" -eq 0 ]
  [ "$output" = "d/
zunk: Deleting \`d/stray'
d/newdir/
d/renamed/
d/sub/
zunk: Deleting \`d/sub/b'
d/a
d/new
d/newdir/x" ]
  [ -z "$stderr" ]
  find d | sort > got
  diff ../want got
  [ "$(cat d/a)" = "a
more" ]
  [ "$(cat d/renamed/o)" = o ]
}

@test "renamed directories: a swap goes through a temporary directory, a chain from its end" {
  umask 022
  mkdir -p s/a s/b c/a c/b
  echo A > s/a/fa && echo B > s/b/fb
  echo A > c/a/fa && echo B > c/b/fb
  zunk -cf l0.zunk -g snap s c
  mv s/a s/tmp && mv s/b s/a && mv s/tmp s/b
  mv c/b c/c && mv c/a c/b
  zunk -cf l1.zunk -g snap s c

  # The rename records of the whole run ride in the listing of the first name: the chain
  # first, from its newest end; then the swap, which may start from either directory.
  run zunk -tvvv -G -f l1.zunk
  first=$(printf '%s\n' "${lines[@]:1:6}")
  [ "$first" = "D b
D c
R c/b
T c/c
R c/a
T c/b" ]
  swap=$(printf '%s|' "${lines[@]:7:7}")
  [ "$swap" = "X s|R s/a|T |R s/b|T s/a|R |T s/b|" ] ||
    [ "$swap" = "X s|R s/b|T |R s/a|T s/b|R |T s/a|" ]

  mkdir out && cd out
  zunk -xf ../l0.zunk -G
  run --separate-stderr zunk -xf ../l1.zunk -G
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run sh -c 'for f in $(find . -type f | sort); do echo "$f $(cat $f)"; done; ls s'
  [ "$output" = "./c/b/fa A
./c/c/fb B
./s/a/fb B
./s/b/fa A
a
b" ]
}

@test "-G: an old-style incremental dump lists every directory and extracts with purging" {
  make_tree
  run --separate-stderr zunk --owner=0 --group=0 -cf g.zunk -G d
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run list_incremental g.zunk
  [ "$output" = "$tree_listing" ]

  mkdir out && cd out
  mkdir -p d/sub/deeper d/old
  echo x > d/extra && echo y > d/sub/deeper/z && echo n > d/old/keep
  run --separate-stderr zunk -xf ../g.zunk -G
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run sh -c 'find d | sort'
  [ "$output" = "d
d/a
d/old
d/old/o
d/sub
d/sub/b" ]
}

@test "--level=0 discards the old snapshot: the run is a full dump" {
  make_tree
  zunk -cf l0.zunk -g snap d
  run zunk -cf again.zunk -g snap d
  run zunk -tf again.zunk
  [ "${#lines[@]}" -eq 3 ]
  run --separate-stderr zunk -cf full.zunk -g snap --level=0 d
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run zunk -tf full.zunk
  [ "${#lines[@]}" -eq 6 ]
  run snapshot snap
  [ "${lines[2]}" = "0 d stat Ya Dold Dsub" ]
}

@test "a missing snapshot file is created; one that cannot be opened is reported" {
  make_tree
  zunk -cf a.zunk -g new.snap d
  [ "$(head -c 16 new.snap)" = "YAX zunk-1.23-2" ]
  run --separate-stderr zunk -cf b.zunk -g nodir/snap d
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: nodir/snap: Cannot open: No such file or directory
zunk: Exiting with failure status due to previous errors" ]
  run zunk -tf b.zunk
  [ "${#lines[@]}" -eq 6 ]
}

@test "snapshot files with a bad first line end the run with status 1" {
  make_tree
  while IFS='|' read -r text message; do
    printf "$text" > snap
    run --separate-stderr zunk -cf a.zunk -g snap d
    [ "$status" -eq 1 ] || { echo "$text: $status"; false; }
    [ "$stderr" = "zunk: $message" ] || { echo "$text: $stderr"; false; }
  done <<'EOF'
YAX zunk\n|Bad incremental file format
YAX zunk-1.23\n|Bad incremental file format
YAX zunk 1.23-2\n|Bad incremental file format
YAX zunk-1.23-3\n|Unsupported incremental format version: 3
YAX zunk-x-17\x00\x00|Unsupported incremental format version: 17
EOF
}

@test "damaged format-2 snapshot files are fatal" {
  make_tree
  fatal="zunk: Error is not recoverable: exiting now"
  while IFS='|' read -r text message; do
    printf "YAX zunk-1.23-2\n$text" > snap
    run --separate-stderr zunk -cf a.zunk -g snap d
    [ "$status" -eq 2 ] || { echo "$text: $status"; false; }
    [ "$stderr" = "zunk: $message
$fatal" ] || { echo "$text: $stderr"; false; }
  done <<'EOF'
123456789012345678901\x00|Field too long while reading snapshot file
-12345678901234567890\x00|Field too long while reading snapshot file
12|Unexpected EOF in snapshot file
|snap: Unexpected EOF in snapshot file
12\x00|snap: Unexpected EOF in snapshot file
12x\x00|Unexpected field value in snapshot file
12\x001000000000\x00|Unexpected field value in snapshot file
1\x000\x002\x00|Unexpected field value in snapshot file
1\x000\x000\x001\x002\x003\x004\x00d|snap: Unexpected EOF in snapshot file
1\x000\x000\x001\x002\x003\x004\x00d\x00Ya\x00\x00x|snap: Missing record terminator
1\x000\x000\x001\x002\x003\x004\x00d\x00Ya\x00|snap: Missing record terminator
EOF
}

@test "snapshot lines and names take memory only as their bytes arrive" {
  make_tree
  # A name that runs to the end of the file, and a format-1 line without its newline:
  # both are read as far as they go.
  { printf 'YAX zunk-1.23-2\n1\x000\x000\x001\x002\x003\x004\x00'; head -c 300000 /dev/zero | tr '\0' n; } >snap
  run --separate-stderr zunk -cf a.zunk -g snap d
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: snap: Unexpected EOF in snapshot file
zunk: Error is not recoverable: exiting now" ]
  { printf 'YAX zunk-1.23-1\n1000000000 0\n1000000000 0 1 2 '; head -c 300000 /dev/zero | tr '\0' n; } >snap
  run --separate-stderr zunk -cf a.zunk -g snap d
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

@test "a format-2 snapshot with a record and an empty listing is read back" {
  make_tree
  zunk -cf l0.zunk -g snap d
  # Known directories with nothing listed: every entry is new, nothing is reported new.
  python3 - <<'EOF'
import os
d = os.stat("d")
open("snap", "wb").write(b"YAX zunk-1.23-2\n-5\0007\0" +
    b"0\0-3\0004\0%d\0%d\0d\0\0\0" % (d.st_dev, d.st_ino))
EOF
  run --separate-stderr zunk -cf a.zunk -g snap --warning=new-directory d
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: d/old: Directory is new
zunk: d/sub: Directory is new" ]
  run zunk -tf a.zunk
  [ "${#lines[@]}" -eq 6 ]
}

@test "format-0 and format-1 snapshots: time stamps and directory lines" {
  make_tree
  dev=$(stat -c %d d) ino=$(stat -c %i d)
  # A reference time far ahead: only new names are dumped.
  printf '4102444800\n%s %s d\n' "$dev" "$ino" > snap0
  printf 'YAX zunk-0.9-1\n4102444800 5\n1 2 %s %s d\n' "$dev" "$ino" > snap1
  for f in snap0 snap1; do
    run --separate-stderr zunk -cf a.zunk -g $f --warning=new-directory d
    [ "$status" -eq 0 ]
    [ "$stderr" = "zunk: d/old: Directory is new
zunk: d/sub: Directory is new" ]
    [ "$(head -c 16 $f)" = "YAX zunk-1.23-2" ]
  done

  printf 'YAX zunk-0.9-1\n100\n99999999999999999999999 2 %s %s d\n1 2 %s %s e\n' "$dev" "$ino" "$dev" "$ino" > bad1
  run --separate-stderr zunk -cf b.zunk -g bad1 d
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: bad1:2: Invalid time stamp
zunk: bad1:3: Invalid modification time (seconds)
zunk: Exiting with failure status due to previous errors" ]
  # An unusable time stamp makes the run a full dump.
  run zunk -tf b.zunk
  [ "${#lines[@]}" -eq 6 ]
}

@test "a format-1 directory line with bad nanoseconds still gives a snapshot the next run reads" {
  mkdir e
  dev=$(stat -c %d e) ino=$(stat -c %i e)
  printf 'YAX zunk-1.23-1\n100 0\n5 1000000000 %s %s e\n' "$dev" "$ino" > snap
  run --separate-stderr zunk -cf a.zunk -g snap e
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: snap:3: Invalid modification time (nanoseconds)
zunk: Exiting with failure status due to previous errors" ]
  run python3 -c '
import re, sys
d = open("snap", "rb").read()
print(re.fullmatch(rb"YAX zunk-1\.23-2\n-?\d+\0\d+\0(0\0-?\d+\0\d+)\0\d+\0\d+\0e\0\0\0", d, re.S).group(1))'
  [ "$output" = "b'0\x005\x000'" ]
  run --separate-stderr zunk -cf b.zunk -g snap e
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

# Writes archive $1: a yax directory member d/ whose dump is the Python bytes $2, then a file
# member d/after.
dump_archive() {
  mkpy "dd = $2
open('$1', 'wb').write(m.archive([
    m.yax_header(b'd/', size=len(dd), typeflag=b'D', mode=0o755, mtime=1600000000) + m.data(dd),
    m.member(b'd/after', b'x\n', mtime=1600000000)]))"
}

@test "purging: what the dump does not account for goes, 'N' entries stay" {
  dump_archive p.zunk "b'Ddfile\0Ddsub\0Yfile\0Nndir\0Nnfile\0Yydir\0\0'"
  mkdir -p d/ydir/deep d/dsub d/ndir
  touch d/file d/dfile d/nfile d/extra d/ydir/deep/x
  run --separate-stderr zunk -xf p.zunk -G
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run sh -c 'find d | sort'
  [ "$output" = "d
d/after
d/dsub
d/file
d/ndir
d/nfile" ]
}

@test "purging: a dump whose names are out of order removes only what it does not list" {
  dump_archive p.zunk "b'Yb\0Ya\0\0'"
  mkdir d && touch d/a d/b d/c
  run --separate-stderr zunk -xf p.zunk -G
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run sh -c 'ls d'
  [ "$output" = "a
after
b" ]
}

@test "purging: a malformed dump changes nothing and the next member is read" {
  while IFS='|' read -r listing message; do
    rm -rf d && mkdir -p d/sub && touch d/extra
    dump_archive m.zunk "$listing"
    run --separate-stderr zunk -xf m.zunk -G
    [ "$status" -eq 2 ] || { echo "$listing: $status"; false; }
    [ "$stderr" = "zunk: $message
zunk: Exiting with failure status due to previous errors" ] || { echo "$stderr"; false; }
    [ -e d/extra ] && [ -d d/sub ] && [ "$(cat d/after)" = x ]
  done <<'EOF2'
b'Ya\0R\0Td/x\0\0'|Malformed dumpdir: empty name in 'R'
b'Xd\0Xd\0\0'|Malformed dumpdir: 'X' duplicated
b'Ya\0Rd/sub\0\0'|Malformed dumpdir: expected 'T' but found end of data
b'Td/sub\0\0'|Malformed dumpdir: 'T' not preceeded by 'R'
EOF2
}

@test "a directory dump cut short by the end of the archive ends the run with status 1" {
  mkpy "open('t.zunk', 'wb').write(m.archive([
      m.yax_header(b'd/', size=20000, typeflag=b'D', mode=0o755) + m.data(b'Ya\0\0')]))"
  run --separate-stderr zunk -xf t.zunk -G
  [ "$status" -eq 1 ]
  [ "$stderr" = "zunk: Unexpected EOF in archive" ]
}

@test "a directory dump whose size field claims a petabyte is read as far as its data goes" {
  # The size in base-256: 2**50 bytes, followed by a listing of four.
  mkpy "h = bytearray(m.yax_header(b'd/', typeflag=b'D', mode=0o755))
h[124:136] = b'\\x80' + (2 ** 50).to_bytes(11, 'big')
h[148:156] = b' ' * 8
h[148:156] = b'%06o\\0 ' % sum(h)
open('t.zunk', 'wb').write(m.archive([bytes(h) + m.data(b'Ya\\0\\0')]))"
  run --separate-stderr zunk -xf t.zunk -G
  [ "$status" -eq 1 ]
  [ "$stderr" = "zunk: Unexpected EOF in archive" ]
}

@test "exclusion tags and --no-recursion in incremental dumps" {
  umask 022
  mkdir -p d/under d/contents d/sub
  touch d/under/TAG d/under/other d/contents/TAG2 d/contents/other d/f
  run --separate-stderr zunk -cf a.zunk -g snap --exclude-tag-under=TAG --exclude-tag=TAG2 d
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run list_names a.zunk
  [ "$output" = "d/
D contents
Y f
D sub
D under

d/contents/

d/sub/

d/under/
Y TAG
N other

d/f
d/under/TAG" ]
  run zunk -tf a.zunk
  [ "$output" = "d/
d/contents/
d/sub/
d/under/
d/f
d/under/TAG" ]

  run --separate-stderr zunk -cf n.zunk -g snap2 --no-recursion d
  run list_names n.zunk
  [ "$output" = "d/
N contents
Y f
N sub
N under

d/f" ]
}

@test "a symbolic link and what it points to are two members; with -h only the link's name" {
  umask 022
  echo data >f
  ln -s f fl
  mkdir d
  echo x >d/g
  ln -s d dl
  local n=0
  while IFS='|' read -r options names members; do
    n=$((n + 1))
    run --separate-stderr zunk -cf $n.zunk -g snap$n $options $names
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    run zunk -tf $n.zunk
    [ "$(echo $output)" = "$members" ]
  done <<'EOF'
|f fl|f fl
|d dl|d/ dl d/g
-h|f fl|fl
-h|d dl|dl/ dl/g
EOF
  mkdir out
  zunk -xf 1.zunk -C out
  [ "$(cat out/f)" = data ]
  [ "$(readlink out/fl)" = f ]
  zunk -xf 2.zunk -C out
  [ "$(cat out/d/g)" = x ]
  [ "$(readlink out/dl)" = d ]
}

@test "a link that expands into itself is a loop, not an endless resolution" {
  ln -s a/x a
  run timeout 20 "$ZUNK" -cf m.zunk -g snap a/y
  [ "$status" -eq 2 ]
  # The name is examined once while the names are gathered and once when it is dumped.
  [ "$output" = "$ZUNK: a/y: Cannot stat: Too many levels of symbolic links
$ZUNK: a/y: Cannot stat: Too many levels of symbolic links
$ZUNK: Exiting with failure status due to previous errors" ]
}

@test "-C with --listed-incremental: only one, and only before the names" {
  mkdir -p d/x e
  run --separate-stderr zunk -cf a.zunk -g snap d -C e .
  [ "$status" -eq 2 ]
  [ "${stderr%%$'\n'*}" = "zunk: Using -C option inside file list is not allowed with --listed-incremental" ]
  run --separate-stderr zunk -cf a.zunk -g snap -C d . -C .. e
  [ "$status" -eq 2 ]
  [ "${stderr%%$'\n'*}" = "zunk: Only one -C option is allowed with --listed-incremental" ]
  [ ! -e snap ]

  # One -C before the names: the snapshot names the directories as found there.
  run --separate-stderr zunk -cf a.zunk -g snap -C d .
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run zunk -tf a.zunk
  [ "$output" = "./
./x/" ]
  cd d
  run snapshot ../snap
  [ "$output" = "YAX zunk-1.23-2
start ok
0 . stat Dx
0 ./x stat" ]
}

@test "posix incremental dumps carry their listings as records and restore the same way" {
  mkdir d
  echo 1 > d/a
  echo 2 > d/b
  zunk --format=posix -g snap -cf l0.zunk d
  rm d/a
  echo 3 > d/c
  zunk --format=posix -g snap -cf l1.zunk d
  run --separate-stderr zunk -tvvv -G -f l1.zunk
  [ "$status" -eq 0 ]
  [ "${lines[1]}" = "N b" ]
  [ "${lines[2]}" = "Y c" ]
  mkdir out
  cd out
  zunk -xf ../l0.zunk -g /dev/null
  zunk -xf ../l1.zunk -g /dev/null
  [ "$(ls d)" = "b
c" ]
}

# Describes every entry below directory $1 (not $1 itself), one line each in name order: type
# and mode, owner, modification second, link count, and the bytes of a file or the target of a
# symbolic link.
describe_tree() {
  python3 - "$1" <<'PY'
import os, stat, sys
root = sys.argv[1]
out = []
for dirpath, dirs, files in os.walk(root):
    for n in dirs + files:
        p = os.path.join(dirpath, n)
        st = os.lstat(p)
        if stat.S_ISLNK(st.st_mode):
            what, mtime = "-> " + os.readlink(p), "-"
        else:
            what = open(p, "rb").read().hex() if stat.S_ISREG(st.st_mode) else ""
            mtime = st.st_mtime_ns // 10**9
        out.append("%s %o %d:%d %s %d %s" % (os.path.relpath(p, root), st.st_mode, st.st_uid,
                                             st.st_gid, mtime, st.st_nlink, what))
print("\n".join(sorted(out)))
PY
}

# Runs one two-level case in a fresh directory: the commands $setup make a tree whose entries
# all get an old time, level 0 dumps the names $l0 in format $1, the commands $change change
# the tree, level 1 dumps the names $l1; then both levels are restored with the options $x
# into the empty directory out. Names and commands may use $PWD, the case's directory. Sets l1_list to the member names of level 1 and restored to
# "same" when the tree $src and the restored tree $dst agree entry for entry, else to both
# descriptions.
two_levels() {
  local format=$1 w
  w=$(mktemp -d "$BATS_TEST_TMPDIR/case.XXXXXX")
  (
    set -e
    cd "$w"
    umask 022
    eval "$setup"
    find . -exec touch -h -d '2020-01-01 00:00' {} +
    eval "zunk $format -g \"$w/snap\" -cf \"$w/l0.zunk\" $l0" 2>/dev/null
    eval "$change"
    eval "zunk $format -g \"$w/snap\" -cf \"$w/l1.zunk\" $l1" 2>/dev/null
    mkdir out
    for l in 0 1; do
      eval "zunk -x -G --warning=no-timestamp $x -f \"$w/l$l.zunk\" -C out" 2>&1 ||
        echo "level $l: status $?"
    done
  ) >"$w/messages" 2>&1 || echo "set-up: status $?" >>"$w/messages"
  l1_list=$(zunk -tf "$w/l1.zunk")
  local want got
  # Names may be spelt with $PWD, which is the case's directory.
  want=$(cd "$w" && describe_tree "$(eval "echo $src")")
  got=$(cd "$w" && describe_tree "$(eval "echo $dst")")
  if [ "$want" = "$got" ] && [ ! -s "$w/messages" ]; then
    restored=same
  else
    restored="$(cat "$w/messages")
want:
$want
got:
$got"
  fi
}

@test "two levels restore the tree of level 1: other spellings, a rotated and a renamed directory, strip and transform, links in directories" {
  # setup | change | level 0 names | level 1 names | restore options | source | restored |
  # member names of level 1 (unchecked when empty)
  local rows=(
    "mkdir -p src/a/s; echo f >src/a/s/f|echo new >src/a/new; echo more >>src/a/s/f; touch -d 2030-01-01 src/a/new src/a/s/f|src|./src||src|out/src|./src/ ./src/a/ ./src/a/s/ ./src/a/new ./src/a/s/f"
    "mkdir -p src/a/s; echo f >src/a/s/f|echo new >src/a/new; echo more >>src/a/s/f; touch -d 2030-01-01 src/a/new src/a/s/f|src|\$PWD/src|--transform=s,^\${PWD#/}/,,|src|out/src|"
    "mkdir -p src/a/s; echo f >src/a/s/f|echo new >src/a/new; echo more >>src/a/s/f; touch -d 2030-01-01 src/a/new src/a/s/f|\$PWD/src|-C / \${PWD#/}/src||src|out/\${PWD#/}/src|"
    "mkdir -p src/current/sub; echo old >src/current/sub/log|mv src/current src/2024-12-26; mkdir -p src/current/sub; echo NEW >src/current/sub/log|src|src||src|out/src|src/ src/2024-12-26/ src/2024-12-26/sub/ src/current/ src/current/sub/ src/current/sub/log"
    "mkdir -p top/src/a top/src/b; echo 1 >top/src/a/f|mv top/src/a top/src/a2|-C top src|-C top src|--strip-components=1|top/src|out|"
    "mkdir -p top/src/a top/src/b; echo 1 >top/src/a/f|mv top/src/a top/src/a2|-C top src|-C top src|--transform=s,^src,restored,|top/src|out/restored|"
    "mkdir -p d/a/sub d/o; echo x >d/a/sub/f; ln d/a/sub/f d/o/g|mv d/a d/b|d|d||d|out/d|d/ d/b/ d/b/sub/ d/o/"
    "mkdir -p d/l d/z; ln -s ../x d/l/s|ln -s ../y d/z/t; touch -d 2020-01-01 d/z|d|d||d|out/d|"
    "mkdir -p src/a; echo 1 >src/a/f; echo 2 >src/top|echo 3 >src/new|-C / \${PWD#/}/src|\$PWD/src||src|out/\${PWD#/}/src|"
    "mkdir -p src/x; echo a >src/a; echo xf >src/x/xf|rm src/a; rm -r src/x; echo f >src/x|src|src|--strip-components=1|src|out|"
  )
  local row format setup change l0 l1 x src dst want_list
  for format in --format=yax --format=posix; do
    for row in "${rows[@]}"; do
      IFS='|' read -r setup change l0 l1 x src dst want_list <<<"$row"
      echo "$format: $setup / $change"
      two_levels "$format"
      [ "$restored" = same ] || { echo "$restored"; false; }
      [ -z "$want_list" ] || [ "$l1_list" = "$(tr ' ' '\n' <<<"$want_list")" ]
    done
  done
}

@test "renames restore in any pattern: a swap inside a renamed directory, a chain met from its end, onto an old name" {
  local rows=(
    "mkdir -p d/m/a d/m/b; echo 1 >d/m/a/f; echo 2 >d/m/b/g|mv d/m d/n; mv d/n/a d/t; mv d/n/b d/n/a; mv d/t d/n/b"
    "mkdir -p d/p/c; echo f >d/p/c/f|mv d/p d/z; mv d/z/c d/a"
    "mkdir -p d/a d/b; echo f >d/a/f; echo g >d/b/g|rm -r d/b; mv d/a d/b"
    "mkdir -p d/a; echo f >d/a/f; echo g >d/b|rm d/b; mv d/a d/b"
    "mkdir -p d/a; echo f >d/a/f; ln -s f d/b|rm d/b; mv d/a d/b"
    "mkdir -p d/a; echo f >d/a/f; echo x >d/x|rm d/x; mkdir d/x; mv d/a d/x/a"
    "mkdir -p d/a/b; echo 1 >d/a/b/f|mv d/a d/t; mv d/t/b d/a; mv d/t d/a/b"
    "mkdir -p d/a/b/c; echo 1 >d/a/b/c/f|mv d/a d/t; mv d/t/b/c d/a; mv d/t d/a/c"
    "mkdir -p d/a/b; echo 1 >d/a/b/f|mv d/a/b d/t; mv d/a d/t/a; mv d/t d/a"
    "mkdir -p d/p/a/b; echo 1 >d/p/a/b/f|mv d/p/a d/t; mv d/t/b d/p/a; mv d/t d/p/a/b"
    "mkdir -p d/a/b d/c; echo f >d/a/b/f; echo c >d/c/c|mv d/a/b d/t; rm -r d/a; mv d/t d/a; mv d/c d/c2"
    "mkdir -p d/a/b/c; echo f >d/a/b/c/f|mv d/a/b/c d/t; rm -r d/a/b; mv d/t d/a/b"
    "mkdir -p d/a/b/c; echo f >d/a/b/c/f|mv d/a/b/c d/t; rm -r d/a; mv d/t d/a"
  )
  local row format setup change l0=d l1=d x= src=d dst=out/d
  for format in --format=yax --format=posix --format=oldyax; do
    for row in "${rows[@]}"; do
      IFS='|' read -r setup change <<<"$row"
      echo "$format: $setup / $change"
      two_levels "$format"
      [ "$restored" = same ] || { echo "$restored"; false; }
    done
  done
}

@test "a new directory that takes the inode of a removed one restores as a rename of it" {
  umask 022
  mkdir -p d/b
  echo g >d/b/g && echo f >d/f
  zunk -g snap -cf l0.zunk d
  rm -r d/b d/f
  mkdir d/f && echo n >d/f/n
  # The file system gives the new directory the inode of the removed one.
  python3 - <<'PY'
import os
head, rest = open("snap", "rb").read().split(b"\n", 1)
f = rest.split(b"\0")
i = 2
while i < len(f) - 1:
    if f[i + 5] == b"d/b":
        f[i + 3], f[i + 4] = b"%d" % os.stat("d/f").st_dev, b"%d" % os.stat("d/f").st_ino
    i += 6
    while f[i] != b"":
        i += 1
    i += 2
open("snap", "wb").write(head + b"\n" + b"\0".join(f))
PY
  run --separate-stderr zunk -g snap -cf l1.zunk d --warning=rename-directory
  [ "$stderr" = "zunk: d/f: Directory has been renamed from \`d/b'" ]
  mkdir out
  run --separate-stderr zunk -x -G -f l0.zunk -C out
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run --separate-stderr zunk -x -G -f l1.zunk -C out
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  run describe_tree out/d
  [ "$output" = "$(describe_tree d)" ]
  [ "$(cat out/d/f/n)" = n ] && [ ! -e out/d/f/g ] && [ ! -e out/d/b ]
}

@test "a rename record whose target exists as a directory, a file or a symbolic link replaces it" {
  mkpy "open('r.zunk', 'wb').write(m.archive([
      m.yax_header(b'd/', size=17, typeflag=b'D', mode=0o755, mtime=1600000000) + m.data(b'Dt\0Rd/a\0Td/t\0\0')]))"
  local kind
  for kind in 'mkdir d/t && echo old >d/t/old' 'echo old >d/t' 'ln -s ../victim d/t'; do
    rm -rf d victim && mkdir -p d/a victim && echo f >d/a/f && echo keep >victim/keep
    eval "$kind"
    run --separate-stderr zunk -x -G -f r.zunk
    [ "$status" -eq 0 ] && [ -z "$stderr" ]
    run find d victim
    [ "$output" = "d
d/t
d/t/f
victim
victim/keep" ]
  done
}

@test "a rename record whose source is its target leaves the directory alone" {
  mkpy "listing = b'Da\\0Rd/a\\0Td/a\\0\\0'
open('r.zunk', 'wb').write(m.archive([
    m.yax_header(b'd/', size=len(listing), typeflag=b'D', mode=0o755, mtime=1600000000) + m.data(listing)]))"
  mkdir -p d/a
  echo f >d/a/f
  run --separate-stderr zunk -x -G -f r.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  run find d
  [ "$output" = "d
d/a
d/a/f" ]
}

@test "rename records name no absolute temporary directory" {
  mkdir -p ab/x ab/y
  zunk -g s9 -cf a0.zunk "$PWD/ab" 2>/dev/null
  mv ab/x ab/t && mv ab/y ab/x && mv ab/t ab/y
  zunk -g s9 -cf a1.zunk "$PWD/ab" 2>/dev/null
  run zunk -t -G -vvv -f a1.zunk
  local rel=${PWD#/}
  [ "$(printf '%s\n' "${lines[@]}" | grep -c "^X $rel/ab\$")" -eq 1 ]
  [ "$(printf '%s\n' "${lines[@]}" | grep -c '^[XRT] /')" -eq 0 ]
  # The level after the swap sees no rename: the records took the swapped identities.
  run --separate-stderr zunk -g s9 -cf a2.zunk "$PWD/ab" --warning=rename-directory
  [ "$stderr" = "zunk: Removing leading \`/' from member names" ]
}

# A scratch directory that an unprivileged user can reach, removed after the test.
teardown() {
  if [ -n "${user_dir:-}" ]; then rm -rf "$user_dir"; fi
}

# Runs the shell commands $1 in directory $2 as an unprivileged user: under root through
# setpriv as nobody, otherwise as the user running the tests.
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    need setpriv
    (cd "$2" && setpriv --reuid=65534 --regid=65534 --clear-groups env ZUNK="$ZUNK" sh -c "$1")
  else
    (cd "$2" && env ZUNK="$ZUNK" sh -c "$1")
  fi
}

@test "a level that makes a directory where a symbolic link was neither purges nor writes through the link" {
  local steps='set -e
    mkdir victim d
    echo precious >victim/important
    ln -s "$PWD/victim" d/s
    "$ZUNK" -g snap -cf l0.zunk d
    rm d/s
    mkdir d/s
    echo f >d/s/f
    "$ZUNK" -g snap -cf l1.zunk d
    mkdir o
    cd o
    "$ZUNK" -x -G -f ../l0.zunk
    "$ZUNK" -x -G -f ../l1.zunk d/s
    cd ..
    find victim o | sort'
  local expect="o
o/d
o/d/s
o/d/s/f
victim
victim/important"
  run --separate-stderr sh -c "$steps"
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  [ "$output" = "$expect" ]
  [ "$(cat victim/important)" = precious ]

  user_dir=$(mktemp -d /tmp/zunk-user.XXXXXX)
  chmod 0777 "$user_dir"
  run --separate-stderr as_user "$steps" "$user_dir"
  [ "$status" -eq 0 ] && [ -z "$stderr" ]
  [ "$output" = "$expect" ]
  [ "$(cat "$user_dir/victim/important")" = precious ]
}

@test "restoring one directory of a chain keeps the files of a directory renamed below it" {
  # setup | change | the restored tree below src/home. A rename that leaves the restored
  # directory is not replayed, and what it moves stays.
  local rows=(
    "mkdir -p src/home/alice src/etc; echo doc >src/home/alice/doc|mv src/home/alice src/home/alice2; echo new >src/home/alice2/new|src/home src/home/alice2 src/home/alice2/doc src/home/alice2/new"
    "mkdir -p src/home/alice src/etc; echo doc >src/home/alice/doc|mv src/home/alice src/etc/alice|src/home src/home/alice src/home/alice/doc"
    "mkdir -p src/home/alice src/home/bob; echo a >src/home/alice/a; echo b >src/home/bob/b|mv src/home/alice src/home/t; mv src/home/bob src/home/alice; mv src/home/t src/home/bob|src/home src/home/alice src/home/alice/b src/home/bob src/home/bob/a"
    "mkdir -p src/home/sub src/b; echo g >src/home/sub/g; echo h >src/b/h|mv src/home src/t; mv src/b src/home; mv src/t src/b|src/home src/home/sub src/home/sub/g"
  )
  local row setup change want l
  umask 022
  for row in "${rows[@]}"; do
    IFS='|' read -r setup change want <<<"$row"
    echo "$setup / $change"
    rm -rf case && mkdir case && cd case
    eval "$setup"
    zunk -g snap -cf l0.zunk src
    eval "$change"
    zunk -g snap -cf l1.zunk src
    mkdir o && cd o
    for l in 0 1; do
      run --separate-stderr zunk -x -G -f ../l$l.zunk src/home
      [ "$status" -eq 0 ] && [ -z "$stderr" ]
    done
    run sh -c 'find src/home | sort'
    [ "$output" = "$(tr ' ' '\n' <<<"$want")" ]
    cd ../..
  done
}

@test "a rename record that --strip-components takes away is reported" {
  mkdir -p top/src/a
  zunk -C top -g snap -cf l0.zunk src
  mv top/src top/dst
  zunk -C top -g snap -cf l1.zunk dst
  mkdir o
  zunk -x -G --strip-components=1 -f l0.zunk -C o
  run --separate-stderr zunk -x -G --strip-components=1 -f l1.zunk -C o
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Cannot rename \`src' to \`dst': the name maps to nothing that is extracted
zunk: Exiting with failure status due to previous errors" ]
}

@test "compare reads the snapshot without changing or making it" {
  mkdir -p d/s
  echo 1 >d/s/f
  touch -d @1600000000 d/s/f
  zunk -g snap -cf a.zunk d
  cp snap snap.before
  run --separate-stderr zunk -d -g snap --level=0 -f a.zunk
  [ "$status" -eq 0 ] && [ -z "$output$stderr" ]
  cmp snap snap.before
  run --separate-stderr zunk -d -g missing.snap -f a.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: missing.snap: Cannot open: No such file or directory
zunk: Exiting with failure status due to previous errors" ]
  [ ! -e missing.snap ]
  # The snapshot's time does not keep older members from being compared.
  echo 22 >d/s/f
  touch -d @1600000000 d/s/f
  run --separate-stderr zunk -d -g snap -f a.zunk
  [ "$status" -eq 1 ]
  [ "$output" = "d/s/f: Size differs" ]
}
