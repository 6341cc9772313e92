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

@test "--remove-files removes a symbolic link it archived, never what the link points to" {
  # Each row: the files made (each holding its own name), the names given, the members listed,
  # what is gone and what stays untouched.
  local n=0
  while IFS='|' read -r make names members gone stay; do
    n=$((n + 1))
    mkdir "$BATS_TEST_TMPDIR/row$n"
    cd "$BATS_TEST_TMPDIR/row$n"
    eval "$make"
    run zunk --remove-files -cf ../$n.zunk $names
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    run zunk -tf ../$n.zunk
    [ "$(printf '%s\n' "${lines[@]}" | sort | tr '\n' ' ')" = "$members " ]
    for f in $gone; do
      [ ! -e "$f" ]
      [ ! -L "$f" ]
    done
    for f in $stay; do [ "$(cat "$f")" = "$f" ]; done
  done <<'EOF'
echo tgt >tgt; ln -s tgt lnk|lnk|lnk|lnk|tgt
echo outside >outside; mkdir r; echo r/f >r/f; ln -s f r/l; ln -s ../outside r/o|r|r/ r/f r/l r/o|r|outside
mkdir d2; echo d2/x >d2/x; ln -s d2 dl|dl|dl|dl|d2/x
EOF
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

@test "--remove-files in an incremental dump removes each directory after the files in it" {
  # An incremental dump writes every directory before the files in it.
  local opts
  for opts in "-g snap" "-G" "-b 1 -g snap" "-b 1 -G"; do
    rm -rf t snap
    mkdir -p t/c t/d/e t/d/empty
    echo f >t/f
    echo i >t/c/i
    echo g >t/d/g
    echo h >t/d/e/h
    run zunk $opts --remove-files -cf a.zunk t
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    [ ! -e t ]
    run zunk -tf a.zunk
    [ "$(printf '%s\n' "${lines[@]}" | sort | tr '\n' ' ')" = \
      "t/ t/c/ t/c/i t/d/ t/d/e/ t/d/e/h t/d/empty/ t/d/g t/f " ]
  done
  # A directory that keeps an excluded file stays, reported once, as in a plain dump.
  for opts in "-g snap" "-G"; do
    rm -rf d f1 f2 f3 snap
    make_files
    run zunk $opts --remove-files --exclude=d/b -cf a.zunk d
    [ "$status" -eq 2 ]
    [ "$output" = "zunk: $PWD/d: Cannot rmdir: Directory not empty
zunk: Exiting with failure status due to previous errors" ]
    [ ! -e d/a ]
    [ -e d/b ]
  done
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
  # Its time is set back each time, so that only the size differs, even when the
  # clock ticks to the next second between the two writes of f1.
  touch -d @1000000000 f1 f2
  run --separate-stderr zunk -cW --remove-files -b1 --checkpoint=1 \
    --checkpoint-action='exec=sh -c "echo changed >> f1 && touch -d @1000000000 f1"' -f a.zunk f1 f2
  [ "$status" -eq 1 ]
  [ "$output" = "f1: Size differs" ]
  [[ "$stderr" == *"zunk: The archive did not verify; no files were removed" ]]
  [ -f f1 ] && [ -f f2 ]
}

@test "an archive that ends inside a record keeps its old members when material is added" {
  seq 9999 | head -c 9728 >f1
  head -c 600 /dev/zero | tr '\0' b >f2
  printf ccc >f3
  touch -d @1000000000 f1 f2 f3
  zunk -cf add.zunk f3
  zunk -cf expect.zunk f1 f2 f3
  # how the archive was written | operation
  while read -r made op; do
    case $made in
      b1) zunk -b 1 -cf a.zunk f1 f2 ;;
      b3) zunk -b 3 -cf a.zunk f1 f2 ;;
      # Cut right after its two zero blocks.
      cut) zunk -cf a.zunk f1 f2 && truncate -s $((25 * 512)) a.zunk ;;
    esac
    if [ "$op" = -A ]; then run zunk -Af a.zunk add.zunk; else run zunk "$op" -f a.zunk f3; fi
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    run zunk -tf a.zunk
    [ "$output" = "f1
f2
f3" ]
    zunk -xOf a.zunk f1 | cmp - f1
    zunk -xOf a.zunk f2 | cmp - f2
    zunk -xOf a.zunk f3 | cmp - f3
    # Appended in place, the archive is what one create gives.
    if [ "$op" != -A ]; then cmp a.zunk expect.zunk; fi
  done <<'CASES'
b1 -r
b3 -r
cut -r
b1 -u
b3 -u
cut -u
b1 -A
b3 -A
cut -A
CASES
}

@test "a pending global header goes after the old members, not over them" {
  long=$(printf '%0150d' 0 | tr 0 n)
  printf aaa >"$long"
  printf bbb >p2
  touch -d @1000000000 "$long" p2
  zunk --format=posix -cf q.zunk "$long"
  run zunk -tvf q.zunk
  before=$output
  run zunk -rf q.zunk --pax-option=comment=hello p2
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  run zunk -tvf q.zunk
  [ "${lines[0]}" = "$before" ]
  [ "${#lines[0]}" -gt 150 ]
  [[ "${lines[0]}" == *" 2001-09-09 01:46 $long" ]]
  [[ "${lines[1]}" == *" 2001-09-09 01:46 p2" ]]
  # The global header sits where the old end was: after the member's pax
  # header, its header and its data.
  python3 -c '
import sys
d = open("q.zunk", "rb").read()
g = d[4 * 512:5 * 512]
sys.exit(0 if g[156:157] == b"g" and b"comment=hello" in d[5 * 512:6 * 512] else 1)'
}

@test "append and update to a star archive add ustar members and keep the old one" {
  mkarchive --py star.zunk <<<'member(b"one", b"1\n", prefix=b"\0"*131 + b"00000000000 00000000000 ")'
  echo two >two
  for op in -r -u; do
    cp star.zunk s.zunk
    run zunk "$op" -f s.zunk two
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    cmp -n 1024 s.zunk star.zunk
    run zunk -tf s.zunk
    [ "$output" = "one
two" ]
    # magic and version of the new member's header
    [ "$(dd if=s.zunk bs=1 skip=$((1024 + 257)) count=8 status=none | od -An -c | tr -s ' ')" = \
      " u s t a r \\0 0 0" ]
    [ "$(zunk -xOf s.zunk two)" = two ]
  done
}

@test "update under -C weighs and dumps a directory's entries in that directory" {
  for decoy in no yes; do
    rm -rf s d c.zunk
    mkdir -p s/d
    echo a >s/d/a
    touch -d 2020-01-01 s/d/a
    zunk -cf c.zunk -C s d
    echo new-b >s/d/b
    if [ $decoy = yes ]; then mkdir d && echo WRONG >d/b; fi
    run zunk -uvf c.zunk -C s d
    [ "$status" -eq 0 ]
    [ "$output" = "d/b" ]
    [ "$(zunk -xOf c.zunk d/b)" = new-b ]
    run zunk -tf c.zunk
    [ "$output" = "d/
d/a
d/b" ]
  done
}

@test "update of a directory the archive holds only members of adds what is new below it" {
  mkdir e
  echo a >e/a
  touch -d 2020-01-01 e/a
  zunk -cf e.zunk e/a
  echo b >e/b
  run zunk -uvf e.zunk e
  [ "$status" -eq 0 ]
  [ "$output" = "e/b" ]
  run zunk -tf e.zunk
  [ "$output" = "e/a
e/b" ]
}

@test "update dumps a directory that replaced a file or a link whole" {
  for was in file link; do
    rm -rf top out a.zunk
    mkdir top
    if [ $was = file ]; then echo f >top/y; else ln -s elsewhere top/y; fi
    touch -h -d 2020-01-01 top/y top
    zunk -cf a.zunk top
    rm top/y
    mkdir top/y
    echo b >top/y/b
    run zunk -uvf a.zunk top
    [ "$status" -eq 0 ]
    [ "$output" = "top/y/
top/y/b" ]
    run zunk -tf a.zunk
    [ "$output" = "top/
top/y
top/y/
top/y/b" ]
    # Nothing changed since: nothing is added.
    cp a.zunk before.zunk
    zunk -uf a.zunk top
    cmp a.zunk before.zunk
    mkdir out
    run zunk -xf a.zunk -C out
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    [ -d out/top/y ] && [ ! -L out/top/y ]
    [ "$(cat out/top/y/b)" = b ]
  done
}

@test "update adds nothing for an unchanged file whose name reaches the list twice" {
  mkdir -p d/s
  for i in 1 2 3; do
    echo $i >d/s/f$i
    echo $i >d/g$i
  done
  touch -d 2020-01-01 d/s/* d/g* d/s d
  zunk -cf a.zunk d
  cp a.zunk before.zunk
  for names in "d/g1 d/g1" "d d/s"; do
    # shellcheck disable=SC2086
    run zunk -uvf a.zunk $names
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    cmp a.zunk before.zunk
  done
}

# 100 files of 3000 random bytes under d: many records, and more than a pipe
# holds, so a child or a reader that fails is met long before the end.
make_many_files() {
  mkdir d
  python3 -c '
import random
r = random.Random(7)
for i in range(1, 101):
    open("d/f%d" % i, "wb").write(r.randbytes(3000))'
}

# The file names under d, one a line, sorted.
names_under_d() { (cd d && ls | sort); }

@test "--remove-files through a compressor or a pipe removes nothing when the archive fails" {
  make_many_files
  names_under_d >before
  printf '#!/bin/sh\nexit 255\n' >badrsh
  printf '#!/bin/sh\nexec ssh -o BatchMode=yes -p 1 "$@"\n' >closedrsh
  # A compressor that takes everything and then dies as if its reader went away.
  printf '#!/bin/sh\ncat >/dev/null\nkill -PIPE $$\n' >pipedie
  chmod +x badrsh closedrsh pipedie
  # target | options | a line the failure gives
  local cases=(
    "localhost:/b.gz|--rsh-command=$PWD/badrsh -z|zunk (child): localhost\\:/b.gz: Cannot open: Input/output error"
    "nodir/b.bz2|-j|zunk (child): nodir/b.bz2: Cannot open: No such file or directory"
    "b.bin|-I ./pipedie|zunk: Child died with signal 13"
  )
  if command -v ssh >/dev/null; then
    cases+=("127.0.0.1:/b.gz|--rsh-command=$PWD/closedrsh -z|zunk (child): 127.0.0.1\\:/b.gz: Cannot open: Input/output error")
  fi
  local c target opts line
  for c in "${cases[@]}"; do
    IFS='|' read -r target opts line <<<"$c"
    # shellcheck disable=SC2086
    run --separate-stderr zunk -c $opts -f "$target" --remove-files d
    [ "$status" -eq 2 ]
    [[ $'\n'"$stderr"$'\n' == *$'\n'"$line"$'\n'* ]]
    [[ "$stderr" == *"zunk: Error is not recoverable: exiting now" ]]
    names_under_d | cmp - before
  done

  # A reader that goes away early: the records it never took are not archived.
  run bash -c 'exec -a zunk "$ZUNK" -cf - --remove-files d 2>err | head -c 20000 >part
    echo "${PIPESTATUS[*]}"'
  [ "$output" = "2 0" ]
  # How much of the last record the pipe took depends on the reader's timing.
  [[ "$(cat err)" =~ ^"zunk: -: "("Wrote only "[0-9]+" of 10240 bytes"|"Cannot write: Broken pipe")$'\n'"zunk: Error is not recoverable: exiting now"$ ]]
  names_under_d | cmp - before
}

@test "--remove-files through a compressor on a full disk removes nothing" {
  [ "$(id -u)" -eq 0 ] || skip "mounting a small file system needs root"
  make_many_files
  names_under_d >before
  mkdir m
  mount -t tmpfs -o size=64k tmpfs m || skip "cannot mount a tmpfs here"
  run --separate-stderr zunk -czf m/b.gz --remove-files d
  umount m
  [ "$status" -eq 2 ]
  # The archiver learns of the failure at close, or earlier when the pipe to
  # the dead compressor is full.
  [[ "$stderr" =~ ^"gzip: stdout: No space left on device"$'\n'("zunk: Child returned status 1"|"zunk: m/b.gz: Wrote only "[0-9]+" of 10240 bytes"|"zunk: m/b.gz: Cannot write: Broken pipe")$'\n'"zunk: Error is not recoverable: exiting now"$ ]]
  names_under_d | cmp - before
}

@test "--remove-files through a compressor or a pipe removes everything once the archive is closed" {
  make_many_files
  names_under_d >before
  run --separate-stderr zunk -czf b.gz --remove-files d
  [ "$status" -eq 0 ] && [ "$stderr" = "" ]
  [ ! -e d ]
  zunk -tzf b.gz | sed -n 's|^d/\(.\)|\1|p' | sort | cmp - before
  # The same through a pipe to a reader that takes everything.
  make_many_files
  zunk -cf - --remove-files d | cat >p.zunk
  [ ! -e d ]
  zunk -tf p.zunk | sed -n 's|^d/\(.\)|\1|p' | sort | cmp - before
}
