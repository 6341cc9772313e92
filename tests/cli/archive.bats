#!/usr/bin/env bats
# Opening and reading the archive: missing files, read errors, standard input,
# short archives and the archive name from TAPE.
load common

@test "archives that cannot be opened or read" {
  run --separate-stderr zunk -tf nofile
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: nofile: Cannot open: No such file or directory
zunk: Error is not recoverable: exiting now" ]

  mkdir dir
  run --separate-stderr zunk -tf dir
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: dir: Cannot read: Is a directory
zunk: At beginning of tape, quitting now
zunk: Error is not recoverable: exiting now" ]
}

@test "empty input: an empty file, device or standard input is an error" {
  : > empty
  run --separate-stderr zunk -tf empty
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Exiting with failure status due to previous errors" ]
  run --separate-stderr zunk -tf /dev/null
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Exiting with failure status due to previous errors" ]
  run --separate-stderr zunk -tf - < empty
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Exiting with failure status due to previous errors" ]
}

@test "the archive name comes from -f, else TAPE, else standard input" {
  mkpy 'open("a.zunk", "wb").write(m.archive([m.member(b"in-a")]))
open("b.zunk", "wb").write(m.archive([m.member(b"in-b")]))'
  run --separate-stderr env TAPE=a.zunk "$ZUNK" -t
  [ "$output" = "in-a" ]
  run --separate-stderr env TAPE=a.zunk "$ZUNK" -tf b.zunk
  [ "$output" = "in-b" ]
  run --separate-stderr bash -c 'exec "$ZUNK" -t < b.zunk'
  [ "$output" = "in-b" ]
}

@test "a short archive: whole blocks are read, a trailing partial block is dropped" {
  mkpy '
blocks = m.member(b"one", b"1") + m.member(b"two", b"2")
open("short.zunk", "wb").write(blocks + b"tail")'
  [ "$(stat -c %s short.zunk)" -eq 2052 ]
  run --separate-stderr zunk -tf short.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "one
two" ]
}

@test "a short read from a pipe that does not end on a block boundary" {
  mkpy 'open("odd.zunk", "wb").write(m.member(b"one", b"1") + b"x" * 100)'
  run --separate-stderr bash -c 'cat odd.zunk | exec -a zunk "$ZUNK" -tf -'
  [ "$status" -eq 0 ]
  [ "$output" = "one" ]
}

@test "records: the default, -b and --record-size; each write is one whole record" {
  printf 'x' > f
  zunk -cf default.zunk f
  [ "$(stat -c %s default.zunk)" -eq 10240 ]
  zunk -cf three.zunk -b 3 f
  [ "$(stat -c %s three.zunk)" -eq 3072 ]
  zunk -cf rs.zunk --record-size=2048 f
  [ "$(stat -c %s rs.zunk)" -eq 2048 ]
  # Written through a pipe, the archive still arrives in whole records.
  run --separate-stderr bash -c 'exec -a zunk "$ZUNK" -cf - -b 3 f | wc -c'
  [ "$output" -eq 3072 ]
  for a in default.zunk three.zunk rs.zunk; do
    run --separate-stderr zunk -tf "$a"
    [ "$output" = "f" ]
  done
  run --separate-stderr zunk -cf bad.zunk --record-size=1000 f
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Record size must be a multiple of 512.
Try \`zunk --help' or \`zunk --usage' for more information." ]
}

@test "an archive on the null device is counted, not written" {
  printf 'x' > f
  run --separate-stderr zunk -cvf /dev/null f
  [ "$status" -eq 0 ]
  [ "$output" = "f" ]
}

# A tree with members larger than many records, odd sizes and small files.
make_batch_tree() {
  mkdir -p tree/sub
  head -c 3147000 /dev/urandom >tree/big
  head -c 1234567 /dev/urandom >tree/sub/odd
  printf small >tree/sub/s
  : >tree/empty
}

@test "large members give the same archive bytes in batches as record by record" {
  make_batch_tree
  local opts
  for opts in "-b 1" "-b 20" "-b 64" "--record-size=30720" "-b 3 --format=ustar" \
    "-b 20 --format=posix --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime"; do
    # A checkpoint that never comes keeps the archive moving record by record.
    zunk -cf per-record.zunk $opts --checkpoint=1000000 tree
    zunk -cf batched.zunk $opts tree
    cmp per-record.zunk batched.zunk
    zunk -cf - $opts tree >stdout.zunk
    cmp per-record.zunk stdout.zunk
    zunk -cf - $opts tree | cat >pipe.zunk
    cmp per-record.zunk pipe.zunk
  done
}

@test "members read in batches extract and list as record by record" {
  make_batch_tree
  zunk -cf a.zunk -b 7 tree
  local how
  for how in file pipe per-record; do
    rm -rf out && mkdir out
    case $how in
      file) run --separate-stderr zunk -xvf a.zunk -C out ;;
      pipe) run --separate-stderr bash -c 'cat a.zunk | exec -a zunk "$0" -xvf - -C out' "$ZUNK" ;;
      per-record) run --separate-stderr zunk -xvf a.zunk -C out --checkpoint=1000000 ;;
    esac
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$output" = "$(zunk -tf a.zunk)" ]
    diff -r tree out/tree
  done
}

@test "reading stops the shared descriptor right after the archive's last record" {
  printf hi >f
  zunk -cf a.zunk f
  { cat a.zunk; echo TRAILER; } >both
  run bash -c '{ "$0" -tf - >/dev/null; cat; } <both' "$ZUNK"
  [ "$status" -eq 0 ]
  [ "$output" = TRAILER ]
}

@test "checkpoints of a member larger than many records" {
  head -c 100000 /dev/urandom >big
  run --separate-stderr zunk -cf a.zunk -b 1 big --checkpoint=50 --checkpoint-action=echo
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: Write checkpoint 50
zunk: Write checkpoint 100
zunk: Write checkpoint 150" ]
  zunk -xOf a.zunk -b 1 --checkpoint=100 --checkpoint-action=echo 2>err | cmp - big
  [ "$(cat err)" = "zunk: Read checkpoint 100" ]
}

@test "a member file that fills the disk is reported as record by record" {
  [ "$(id -u)" = 0 ] || skip "needs root to mount a small file system"
  head -c 3000000 /dev/urandom >big
  zunk -cf a.zunk big
  mkdir small
  mount -t tmpfs -o size=1m tmpfs small || skip "cannot mount a tmpfs here"
  run --separate-stderr zunk -xf a.zunk -C small --checkpoint=1000000
  local per_record=$stderr per_status=$status
  rm -f small/big
  run --separate-stderr zunk -xf a.zunk -C small
  umount small
  [ "$status" -eq "$per_status" ]
  [ "$stderr" = "$per_record" ]
  [[ "$stderr" == "zunk: big: Wrote only "*" bytes"* ]] || [[ "$stderr" == "zunk: big: Cannot write: No space left on device"* ]]
}

@test "a reader of a pipe or a FIFO takes the whole input, so the writer ends well" {
  echo hello >f
  mkfifo p
  local b reader how want
  for b in 20 256 1024 4096; do
    for reader in -t -x -xO; do
      case "$reader" in
        -t) want=f ;;
        -x) want="" ;;
        -xO) want=hello ;;
      esac
      for how in pipe fifo; do
        rm -rf out && mkdir out
        if [ "$how" = pipe ]; then
          run bash -c '"$ZUNK" -cf - -b '"$b"' f | (cd out && "$ZUNK" '"$reader"'f -)
            echo "${PIPESTATUS[*]}"'
        else
          run bash -c '"$ZUNK" -cf p -b '"$b"' f & w=$!
            (cd out && "$ZUNK" '"$reader"'f ../p); r=$?; wait $w; echo "$? $r"'
        fi
        [ "$output" = "${want:+$want
}0 0" ] || { echo "-b $b $reader $how: $output"; false; }
        if [ "$reader" = -x ]; then cmp out/f f; fi
      done
    done
  done
}
