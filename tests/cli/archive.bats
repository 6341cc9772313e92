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
