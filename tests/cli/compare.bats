#!/usr/bin/env bats
# Comparing archives with the files on disk (-d), and verifying archives just written (-W).

load common

# A small tree with every kind of member, all dated 2001-09-09.
make_tree() {
  mkdir d
  printf 'hello\n' >d/a
  printf 'world\n' >d/b
  printf 'third\n' >d/c
  ln -s a d/s
  mkfifo d/p
  chmod 644 d/a d/b d/c
  touch -h -d @1000000000 d/a d/b d/c d/s d/p d
}

@test "an unchanged tree compares silently with status 0" {
  make_tree
  zunk -cf t.zunk d
  run zunk -df t.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
}

@test "each kind of difference of a regular file is reported on its own line" {
  # change to d/a | expected report
  while IFS='|' read -r change expected; do
    rm -rf d t.zunk
    make_tree
    zunk -cf t.zunk d
    eval "$change"
    run --separate-stderr zunk -df t.zunk d/a
    [ "$status" -eq 1 ]
    [ "$output" = "$expected" ]
    [ "$stderr" = "" ]
  done <<'CASES'
chmod 600 d/a|d/a: Mode differs
chown 1234 d/a|d/a: Uid differs
chgrp 4321 d/a|d/a: Gid differs
touch -d @1000000001 d/a|d/a: Mod time differs
printf 'hello!\n' >d/a; touch -d @1000000000 d/a|d/a: Size differs
printf 'HELLO\n' >d/a; touch -d @1000000000 d/a|d/a: Contents differ
rm d/a; mkdir d/a|d/a: File type differs
CASES
}

@test "mode, owner and time differences are all reported before the contents are compared" {
  make_tree
  zunk -cf t.zunk d
  printf 'HELLO\n' >d/a
  chmod 600 d/a
  chown 1234 d/a
  touch -d @1000000005 d/a
  run zunk -df t.zunk
  [ "$status" -eq 1 ]
  [ "$output" = "d/a: Mode differs
d/a: Uid differs
d/a: Mod time differs
d/a: Contents differ" ]
}

@test "a size difference passes over the member's data and the next member is compared" {
  make_tree
  zunk -cf t.zunk d/a d/b
  printf 'hello, longer\n' >d/a
  printf 'WORLD\n' >d/b
  touch -d @1000000000 d/a d/b
  run zunk -df t.zunk
  [ "$status" -eq 1 ]
  [ "$output" = "d/a: Size differs
d/b: Contents differ" ]
}

@test "a missing file is a warning on standard error and status 1" {
  make_tree
  zunk -cf t.zunk d/a d/b
  rm d/a
  run --separate-stderr zunk -df t.zunk
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "$stderr" = "zunk: d/a: Warning: Cannot stat: No such file or directory" ]
}

@test "links, symbolic links and special files" {
  make_tree
  ln d/a d/h
  zunk -cf t.zunk d/a d/h d/s d/p
  rm d/h
  cp -p d/a d/h
  ln -sfn abc d/s
  rm d/p
  : >d/p
  run zunk -df t.zunk
  [ "$status" -eq 1 ]
  [ "$output" = "d/h: Not linked to \`d/a'
d/s: Symlink differs
d/p: File type differs" ]
}

@test "a longer symbolic link target on disk differs" {
  make_tree
  zunk -cf t.zunk d/s
  ln -sfn ab d/s
  run zunk -df t.zunk
  [ "$status" -eq 1 ]
  [ "$output" = "d/s: Symlink differs" ]
}

@test "a directory whose mode changed, and a device number" {
  make_tree
  mknod d/n c 1 3 || skip "cannot make a device node"
  zunk -cf t.zunk d/n
  zunk --no-recursion -cf dir.zunk d
  rm d/n
  mknod d/n c 1 5
  chmod 700 d
  run zunk -df t.zunk
  [ "$status" -eq 1 ]
  [ "$output" = "d/n: Device number differs" ]
  run zunk -df dir.zunk
  [ "$status" -eq 1 ]
  [ "$output" = "d: Mode differs" ]
}

@test "verbose compare lists each member before its differences" {
  make_tree
  zunk -cf t.zunk d/a d/b
  printf 'HELLO\n' >d/a
  touch -d @1000000000 d/a
  run zunk -dvf t.zunk
  [ "$status" -eq 1 ]
  [ "$output" = "d/a
d/a: Contents differ
d/b" ]
}

@test "an unknown type flag is compared as a regular file, with status 2" {
  mkpy 'open("u.zunk", "wb").write(m.archive([m.member(b"f", b"data\n", typeflag=b"Z")]))'
  printf 'data\n' >f
  touch -d @0 f
  chmod 644 f
  run --separate-stderr zunk -df u.zunk
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$stderr" = "zunk: f: Unknown file type \`Z', diffed as normal file
zunk: Exiting with failure status due to previous errors" ]
}

@test "a member cut short by the end of the archive" {
  mkpy 'open("cut.zunk", "wb").write(m.header(b"f", size=2000) + b"x" * 1024)'
  head -c 2000 /dev/zero | tr '\0' x >f
  touch -d @0 f
  chmod 644 f
  run --separate-stderr zunk -df cut.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Unexpected EOF in archive
zunk: Exiting with failure status due to previous errors" ]
}

@test "--verify reads the archive back after creating it" {
  make_tree
  run zunk -cvWf t.zunk d/a d/b
  [ "$status" -eq 0 ]
  [ "$output" = "d/a
d/b
Verify d/a
Verify d/b" ]
  run zunk -tf t.zunk
  [ "$output" = "d/a
d/b" ]
}

@test "--verify with a large file spanning records, and under --ignore-zeros" {
  make_tree
  head -c 100000 /dev/urandom >d/big
  run zunk -cWf t.zunk -b 4 d/big d/a
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  run zunk -cWf t2.zunk --ignore-zeros d/a
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
}

@test "--verify cannot find members whose leading slash was removed" {
  make_tree
  run --separate-stderr zunk -cWf t.zunk "$PWD/d/a"
  [ "$status" -eq 1 ]
  local rel=${PWD#/}
  [ "$stderr" = "zunk: Removing leading \`/' from member names
zunk: Archive contains file names with leading prefixes removed.
zunk: Verification may fail to locate original files.
zunk: $rel/d/a: Warning: Cannot stat: No such file or directory" ]
}

@test "--verify refuses standard output" {
  make_tree
  run zunk -cWf - d/a
  [ "$status" -eq 2 ]
  [ "$output" = "zunk: Cannot verify stdin/stdout archive
zunk: Error is not recoverable: exiting now" ]
}

@test "--verify of a remote archive reads it back through the server" {
  make_tree
  printf '#!/bin/sh\nshift\nif [ "$1" = -l ]; then shift 2; fi\nexec /bin/sh -c "$1"\n' >rsh
  chmod +x rsh
  run zunk -cvWf localhost:t.zunk --rsh-command="$PWD/rsh" --kovi-command="$KOVI" d/a
  [ "$status" -eq 0 ]
  [ "$output" = "d/a
Verify d/a" ]
}

@test "a directory dump differs when the directory gained a file, not when a file changed" {
  make_tree
  rm d/p d/s
  zunk -cf i.zunk -g snap d
  run zunk -df i.zunk -G
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  # A file that changed only moves from 'Y' to 'N' or back in the listing.
  touch -d @1000000500 d/b
  run zunk -df i.zunk -G --no-recursion d
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  printf 'new\n' >d/new
  run zunk -df i.zunk -G --no-recursion d
  [ "$status" -eq 1 ]
  [ "$output" = "d: Contents differ" ]
}

@test "a member continued from an earlier volume is compared from its offset on" {
  # change to f | status | report on standard output | on standard error
  while IFS='|' read -r change want_status want_out want_err; do
    rm -f f g v1 v2
    head -c 15000 /dev/zero | tr '\0' a >f
    printf 'tail\n' >g
    zunk -M -L 10 -cf v1 -f v2 f g
    eval "$change"
    # The second volume starts with the rest of f, from byte 9728 on.
    run --separate-stderr zunk -dvf v2
    [ "$status" -eq "$want_status" ]
    [ "$output" = "$(printf "$want_out")" ]
    [ "$stderr" = "$want_err" ]
  done <<'CASES'
:|0|f\ng|
dd if=/dev/zero of=f bs=1 count=1 seek=5000 conv=notrunc 2>/dev/null|0|f\ng|
dd if=/dev/zero of=f bs=1 count=1 seek=14000 conv=notrunc 2>/dev/null|1|f\nf: Contents differ\ng|
truncate -s 14999 f|1|f\nf: Size differs\ng|
rm f|1|f\ng|zunk: f: Warning: Cannot stat: No such file or directory
rm f; mkdir f|1|f\nf: File type differs\ng|
CASES
}

@test "--atime-preserve=replace gives a compared file back its access time" {
  printf 'hello\n' >a
  touch -d @1000000000 a
  zunk -cf t.zunk a
  # Reading the file to archive it may have moved its access time.
  touch -a -d @1000000000 a
  run zunk --atime-preserve=replace -df t.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$(stat -c '%X %Y' a)" = "1000000000 1000000000" ]
}

@test "--verify after reading or deleting compares every member from the first block on" {
  printf hello >f1
  printf world >f2
  head -c 20000 /dev/zero | tr '\0' b >big
  touch -d @1234567890 f1 f2 big
  zunk -cf one.zunk f1 f2
  # Three records.
  zunk -cf several.zunk big f1 f2
  # archive | operation | members left to verify | whether f1 changes on disk | differences
  while IFS='|' read -r archive operation members change differences; do
    cp "$archive.zunk" t.zunk
    printf hello >f1
    [ "$change" = no ] || printf HELLO >f1
    touch -d @1234567890 f1
    expected=0
    [ "$change" = no ] || expected=1
    run --separate-stderr zunk $operation -vWf t.zunk
    [ "$status" -eq "$expected" ] && [ "$stderr" = "" ] ||
      { echo "$archive $operation $change: $status $stderr"; false; }
    verified=$(printf '%s\n' "$output" | sed -n 's/^Verify //p' | awk '{ print $NF }' | tr '\n' ' ')
    found=$(printf '%s\n' "$output" | grep ' differ' | tr '\n' ' ')
    [ "$verified" = "$members" ] && [ "$found" = "$differences" ] ||
      { echo "$archive $operation $change: $output"; false; }
  done <<'EOF2'
one|-t|f1 f2 |no|
one|-t|f1 f2 |yes|f1: Contents differ 
several|-t|big f1 f2 |no|
several|-t|big f1 f2 |yes|f1: Contents differ 
one|-x f2|f1 f2 |no|
one|-x f2|f1 f2 |yes|f1: Contents differ 
several|-x f2|big f1 f2 |no|
several|-x f2|big f1 f2 |yes|f1: Contents differ 
one|-d|f1 f2 |no|
one|-d|f1 f2 |yes|f1: Contents differ f1: Contents differ 
several|-d|big f1 f2 |no|
several|-d|big f1 f2 |yes|f1: Contents differ f1: Contents differ 
one|--delete f2|f1 |no|
one|--delete f2|f1 |yes|f1: Contents differ 
several|--delete f2|big f1 |no|
several|--delete f2|big f1 |yes|f1: Contents differ 
EOF2
}

@test "a volume label's data is passed over, not compared as members" {
  mkpy 'open("lbl.zunk", "wb").write(m.archive([
  m.header(b"LBL", size=1024, typeflag=b"V", magic=b"ustar ", version=b" \0"),
  m.member(b"ghost", b"HELLO")]))'
  run --separate-stderr zunk -tf lbl.zunk
  [ "$output" = LBL ]
  run --separate-stderr zunk -df lbl.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "" ]
}

@test "a directory with a listing that is gone from disk is one warning and status 1" {
  mkdir -p d/sub
  echo x >d/sub/f
  zunk -g snap -cf a.zunk d
  rm -r d/sub
  local g
  for g in "" "-g snap"; do
    run --separate-stderr zunk -df a.zunk $g
    [ "$status" -eq 1 ]
    [ "$output" = "d: Contents differ" ]
    [ "$stderr" = "zunk: d/sub: Warning: Cannot stat: No such file or directory
zunk: d/sub/f: Warning: Cannot stat: No such file or directory" ]
  done
}
