#!/usr/bin/env bats
# Appending (-r), updating (-u) and concatenating (-A), and removing archived files
# (--remove-files) when creating and appending.

load common

make_files() {
  local i
  for i in 1 2 3; do
    python3 -c "import sys; sys.stdout.write(('$i' * 99 + '\n') * ($i * 20))" >"f$i"
  done
  mkdir d
  printf 'da\n' >d/a
  printf 'db\n' >d/b
  touch -d @1000000000 f1 f2 f3 d/a d/b d
}

@test "append writes the new members over the old end, as one create would" {
  make_files
  zunk -cf a.zunk f1
  run zunk -rf a.zunk f2 f3
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  zunk -cf expect.zunk f1 f2 f3
  cmp a.zunk expect.zunk
  # Small records: the last record read is rewritten in place.
  zunk -b 1 -cf b.zunk f1
  zunk -b 1 -rf b.zunk f2
  zunk -b 1 -cf expect.zunk f1 f2
  cmp b.zunk expect.zunk
}

@test "append adds a name already in the archive again" {
  make_files
  zunk -cf a.zunk f1 f2
  zunk -rf a.zunk f1
  run zunk -tf a.zunk
  [ "$output" = "f1
f2
f1" ]
}

@test "append to a missing or empty archive file starts it" {
  make_files
  zunk -rf new.zunk f1
  zunk -cf expect.zunk f1
  cmp new.zunk expect.zunk
  : >empty.zunk
  zunk -rf empty.zunk f1
  cmp empty.zunk expect.zunk
}

@test "new members are written in the format of the archive's members" {
  make_files
  zunk --format=v7 -cf v.zunk f1
  zunk -rf v.zunk f2
  zunk --format=v7 -cf expect.zunk f1 f2
  cmp v.zunk expect.zunk
}

@test "what follows the first zero block is overwritten" {
  make_files
  mkpy 'open("z.zunk", "wb").write(m.archive([m.member(b"x", b"X"), m.zero_block(),
                                             m.member(b"hidden", b"H")]))'
  zunk -rf z.zunk f1
  run zunk -tf z.zunk
  [ "$output" = "x
f1" ]
}

@test "a bad first block is reported and passed over" {
  make_files
  mkpy 'open("j.zunk", "wb").write(m.archive([b"junk".ljust(512, b"?"), m.member(b"x", b"X")]))'
  run zunk -rf j.zunk f1
  [ "$status" -eq 2 ]
  [ "$output" = "zunk: This does not look like a zunk archive
zunk: Skipping to next header
zunk: Exiting with failure status due to previous errors" ]
  run --separate-stderr zunk -tf j.zunk
  [ "$output" = "x
f1" ]
}

@test "update adds only files newer than their archived copies" {
  make_files
  zunk -cf a.zunk f1 f2
  touch -d @1000000100 f2
  run zunk -uvf a.zunk f1 f2 f3
  [ "$status" -eq 0 ]
  [ "$output" = "f2
f3" ]
  run zunk -tf a.zunk
  [ "$output" = "f1
f2
f2
f3" ]
  # Nothing newer: nothing added, the archive stays as it is.
  cp a.zunk before.zunk
  zunk -uf a.zunk f1 f2 f3
  cmp a.zunk before.zunk
}

@test "update weighs each entry of a directory on its own" {
  make_files
  zunk -cf a.zunk d
  printf 'dc\n' >d/c
  touch -d @1000000000 d/c
  touch -d @1000000100 d/b
  run zunk -uvf a.zunk d
  [ "$status" -eq 0 ]
  [ "$output" = "d/b
d/c" ]
}

@test "concatenate copies archives whole after the old end" {
  make_files
  zunk -cf a.zunk f1
  zunk -cf b.zunk f2 f3
  zunk -Af a.zunk b.zunk
  run zunk -tf a.zunk
  [ "$output" = "f1
f2
f3" ]
  zunk -cf expect.zunk f1
  python3 -c '
import sys
a, b, e = (open(n, "rb").read() for n in ("a.zunk", "b.zunk", "expect.zunk"))
head = len(e.rstrip(b"\0")) // 512 * 512 + 512
rest = a[head + len(b):]
sys.exit(0 if a[:head + len(b)] == e[:head] + b and rest == bytes(len(rest)) else 1)'
}

@test "the end blocks of the first of two archives hide the second without --ignore-zeros" {
  make_files
  zunk -cf a.zunk f1
  zunk -cf b.zunk f2
  zunk -cf c.zunk f3
  zunk -Af a.zunk b.zunk c.zunk
  run zunk -tf a.zunk
  [ "$output" = "f1
f2" ]
  run zunk -tif a.zunk
  [ "$output" = "f1
f2
f3" ]
}

@test "a concatenated file is padded to a whole block" {
  make_files
  zunk -cf a.zunk f1
  printf 'abc' >odd
  zunk -Af a.zunk odd
  python3 -c '
import sys
d = open("a.zunk", "rb").read()
i = 512 + 2048
sys.exit(0 if d[i:i + 512] == b"abc" + bytes(509) else 1)'
}

@test "concatenate reports a file it cannot open and goes on" {
  make_files
  zunk -cf a.zunk f1
  zunk -cf b.zunk f2
  run zunk -Af a.zunk nope b.zunk
  [ "$status" -eq 2 ]
  [ "$output" = "zunk: nope: Cannot open: No such file or directory
zunk: Exiting with failure status due to previous errors" ]
  run zunk -tf a.zunk
  [ "$output" = "f1
f2" ]
}

@test "append, update and concatenate refuse standard input and output" {
  for op in -r -u -A; do
    run zunk "$op" -f - f1
    [ "$status" -eq 2 ]
    [ "${lines[0]}" = "zunk: Options \`-Aru' are incompatible with \`-f -'" ]
  done
}

@test "--remove-files removes what was archived, directories after their contents" {
  make_files
  run zunk --remove-files -cf a.zunk f1 d
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ ! -e f1 ]
  [ ! -e d ]
  [ -e f2 ]
  run zunk -tf a.zunk
  [ "$(printf '%s\n' "${lines[@]}" | sort | tr '\n' ' ')" = "d/ d/a d/b f1 " ]
  mkdir out
  zunk -xf a.zunk -C out
  [ "$(cat out/d/a)" = da ]
}

@test "--remove-files keeps a directory that still holds an excluded file" {
  make_files
  run zunk --remove-files --exclude=d/b -cf a.zunk d
  [ "$status" -eq 2 ]
  [ "$output" = "zunk: $PWD/d: Cannot rmdir: Directory not empty
zunk: Exiting with failure status due to previous errors" ]
  [ ! -e d/a ]
  [ -e d/b ]
}

@test "--remove-files with append and update" {
  make_files
  zunk -cf a.zunk f1
  zunk --remove-files -rf a.zunk f2
  [ ! -e f2 ]
  [ -e f1 ]
  touch -d @1000000100 f1
  zunk --remove-files -uf a.zunk f1 f3
  [ ! -e f1 ]
  [ ! -e f3 ]
  run zunk -tf a.zunk
  [ "$output" = "f1
f2
f1
f3" ]
}

@test "--remove-files removes a file during the run once its records are written" {
  # One block a record: each checkpoint tells which files are still on disk.
  show='exec=sh -c "echo \$ZUNK_CHECKPOINT: \$(ls a b c d 2>/dev/null)"'
  for f in a b c d; do echo "$f" >"$f"; done
  run zunk -b 1 --remove-files --checkpoint=1 --checkpoint-action="$show" -cf t.zunk a b c d
  [ "$status" -eq 0 ]
  [ "$output" = "1: a b c d
2: a b c d
3: a b c d
4: b c d
5: b c d
6: c d
7: c d
8: d
9: d
10: d" ]
  [ ! -e d ]
  # Appending removes in the same way.
  for f in a b c d; do echo "$f" >"$f"; done
  zunk -cf u.zunk a
  run zunk -b 1 --remove-files --checkpoint=1 --checkpoint-action="$show" -rf u.zunk b c d
  [ "$status" -eq 0 ]
  [ "${lines[6]}" = "7: a c d" ]
  [ "${lines[8]}" = "9: a d" ]
  [ -e a ] && [ ! -e d ]
}

@test "--remove-files with --verify removes the files only after they were verified" {
  # Small records: most files are written out long before the archive closes.
  for i in 1 2 3 4 5 6 7 8; do head -c 3000 /dev/zero | tr '\0' "$i" >"g$i"; done
  run zunk -b 1 --remove-files -cWvf a.zunk g1 g2 g3 g4 g5 g6 g7 g8
  [ "$status" -eq 0 ]
  [ "$output" = "g1
g2
g3
g4
g5
g6
g7
g8
Verify g1
Verify g2
Verify g3
Verify g4
Verify g5
Verify g6
Verify g7
Verify g8" ]
  for i in 1 2 3 4 5 6 7 8; do [ ! -e "g$i" ]; done
}

@test "--remove-files keeps a file that is unchanged and not dumped" {
  make_files
  zunk -cf a.zunk f1
  zunk --remove-files -uf a.zunk f1
  [ -e f1 ]
}

@test "append to a remote archive through the server" {
  make_files
  printf '#!/bin/sh\nshift\nif [ "$1" = -l ]; then shift 2; fi\nexec /bin/sh -c "$1"\n' >rsh
  chmod +x rsh
  zunk -cf a.zunk f1
  run zunk -rf localhost:a.zunk --rsh-command="$PWD/rsh" --kovi-command="$KOVI" f2
  [ "$status" -eq 0 ]
  zunk -cf expect.zunk f1 f2
  cmp a.zunk expect.zunk
}

@test "--remove-files with --verify keeps the files when the archive does not verify" {
  echo one > f1
  echo two > f2
  # The checkpoint after the first record changes f1 behind the archive's back.
  run --separate-stderr zunk -cW --remove-files -b1 --checkpoint=1 \
    --checkpoint-action='exec=sh -c "echo changed >> f1"' -f a.zunk f1 f2
  [ "$status" -eq 1 ]
  [ "$output" = "f1: Size differs" ]
  [[ "$stderr" == *"zunk: The archive did not verify; no files were removed" ]]
  [ -f f1 ] && [ -f f2 ]
}
