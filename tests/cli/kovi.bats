#!/usr/bin/env bats
# The remote tape server's command line.
load common

@test "kovi --version" {
  run --separate-stderr kovi --version
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "kovi (YAX zunk) 1.23" ]
}

@test "kovi --help shows its options" {
  run --separate-stderr kovi --help
  [ "$status" -eq 0 ]
  [[ "$output" == *"Manipulate a tape drive, accepting commands from a remote process"* ]]
  [[ "$output" == *"--debug=NUMBER"*"set debug level"* ]]
  [[ "$output" == *"--debug-file=FILE"*"set debug output file name"* ]]
}

@test "kovi command-line errors" {
  run --separate-stderr kovi a b
  [ "$status" -eq 1 ]
  [ "$stderr" = "kovi: too many arguments" ]

  run --separate-stderr kovi --debug-file=no/such/dir/f
  [ "$status" -eq 1 ]
  [ "$stderr" = "kovi: cannot open no/such/dir/f: No such file or directory" ]

  run --separate-stderr kovi --bogus
  [ "$status" -eq 64 ]
}

@test "kovi: an operand names the debug file" {
  run --separate-stderr kovi trace </dev/null
  [ "$status" -eq 0 ]
  [ -f trace ]
}

# Protocol sessions: the requests are given as printf arguments, the server's
# options in kovi_args; the replies land in "out", the trace (if any) in "err".
kovi_args=()
session() {
  printf "$@" | kovi "${kovi_args[@]}" >out 2>err
}

# The replies must be exactly these bytes (a printf format).
replies() {
  printf "$1" >want
  cmp want out || { od -c out; false; }
}

@test "open, read, seek and close a file" {
  printf 'hello world\n' >f
  run session 'Of\n0 O_RDONLY\nR5\nR100\nR100\nL0\n2\nL-4\n1\nR3\nC\nR1\n'
  [ "$status" -eq 0 ]
  # A read past the end answers the smaller count, then nothing at all; the
  # close ends the session before the last request.
  replies 'A0\nA5\nhelloA7\n world\nA0\nA12\nA8\nA3\nrldA0\n'
}

@test "the open-flag line: numbers and names" {
  local line
  # The numbers alone are this platform's: 66 is O_RDWR|O_CREAT, and 32834
  # adds the O_LARGEFILE bit of a client that names no flags.
  for line in '257 O_WRONLY|O_CREAT' '258 O_RDWR|O_CREAT' 'O_RDWR|CREAT' \
    '  RDWR | CREAT ' 'O_WRONLY|O_CREAT|O_TRUNC' $'\t1 \tWRONLY|CREAT' \
    '66' '32834' '2|64'; do
    rm -f new
    run session "Onew\n%s\nW2\nokC\n" "$line"
    [ "$status" -eq 0 ]
    replies 'A0\nA2\nA0\n'
    [ "$(cat new)" = ok ]
  done
  # A flag line without the creation flag leaves a missing file missing.
  run session 'Onew2\n1 O_WRONLY\n'
  replies 'E2\nNo such file or directory\n'
}

@test "bad open-flag lines are refused and leave the open device alone" {
  printf 'data' >f
  local line
  for line in 'O_RDWR+CREAT' 'O_RDONLYX' 'O_RDWR|' '|O_RDWR' '258 bogus' 'O_RDONLY|2147483648' \
    '99999999999999999999999'; do
    run session "Of\n0 O_RDONLY\nOg\n%s\nR4\n" "$line"
    [ "$status" -eq 0 ]
    replies 'A0\nE22\ninvalid open mode\nA4\ndataA0\n'
  done
  [ ! -e g ]
}

@test "a second open closes the first device without a reply of its own" {
  printf 'one' >f1
  printf 'two' >f2
  run session 'Of1\n0 O_RDONLY\nOf2\n0 O_RDONLY\nR10\nC\n'
  [ "$status" -eq 0 ]
  replies 'A0\nA0\nA3\ntwoA0\n'
}

@test "seek directions" {
  printf '0123456789' >f
  local whence
  for whence in 2 SEEK_END END 'END junk'; do
    run session 'Of\n0 O_RDONLY\nL0\n%s\n' "$whence"
    replies 'A0\nA10\nA0\n'
  done
  run session 'Of\n0 O_RDONLY\nL3\nSEEK_SET\nL2\nCUR\nR1\nL0\n3\nL0\nENDX\nL0\nSEEK_\n'
  [ "$status" -eq 0 ]
  replies 'A0\nA3\nA5\nA1\n5E22\nSeek direction out of range\nE22\nInvalid seek direction\nE22\nInvalid seek direction\nA0\n'
}

@test "bad numbers are answered before a second line is read" {
  printf 'abc' >f
  run session 'Of\n0 O_RDONLY\nR5x\nR99999999999999999999999\nW1y\nL1x\nI1z\nC\n'
  [ "$status" -eq 0 ]
  replies 'A0\nE22\nInvalid byte count\nE22\nByte count out of range\nE22\nInvalid byte count\nE22\nInvalid seek offset\nE22\nInvalid operation code\nA0\n'

  run session 'Of\n0 O_RDONLY\nL99999999999999999999999\nR1\n'
  replies 'A0\nE22\nSeek offset out of range\nA1\naA0\n'

  # The second line of a refused seek is read as a request of its own.
  run session 'Of\n0 O_RDONLY\nL1x\n2\n'
  [ "$status" -eq 1 ]
  replies 'A0\nE22\nInvalid seek offset\nE22\nGarbage command\n'
}

@test "tape requests on a file answer the system's error" {
  printf 'abc' >f
  run session 'Of\n0 O_RDONLY\nI6\n1\nS\nS \nIx\nI6\n1x\nC\n'
  [ "$status" -eq 0 ]
  replies 'A0\nE25\nInappropriate ioctl for device\nE25\nInappropriate ioctl for device\nE22\nUnexpected arguments\nE22\nInvalid operation code\nE22\nInvalid byte count\nA0\n'
}

@test "writes, a write cut short, and a write of nothing" {
  run session 'Onew\n65 O_WRONLY|O_CREAT\nW3\nabcW0\nW10\nxy'
  # The data ends early: error 5, and the end of the input then closes the
  # device with its own reply.
  [ "$status" -eq 0 ]
  replies 'A0\nA3\nA0\nE5\nPremature eof\nA0\n'
  [ "$(cat new)" = abc ]
}

@test "failed system calls answer their error" {
  run session 'Onope\n0 O_RDONLY\nR1\nW1\nxL0\n0\nC\n'
  [ "$status" -eq 0 ]
  replies 'E2\nNo such file or directory\nE9\nBad file descriptor\nE9\nBad file descriptor\nE9\nBad file descriptor\nE9\nBad file descriptor\n'
}

@test "garbage requests end the server with status 1" {
  local request
  for request in 'X\n' '\n' 'o\n' '2\n'; do
    run session "$request"
    [ "$status" -eq 1 ]
    replies 'E22\nGarbage command\n'
  done
  kovi_args=(-d1)
  run session 'X\n'
  [ "$status" -eq 1 ]
  [ "$(cat err)" = "garbage input X
error: Garbage command" ]
}

@test "the input ends where a second line is due" {
  local request
  kovi_args=(-d1)
  for request in 'Of' 'L0' 'I6'; do
    run session "$request\n"
    [ "$status" -eq 1 ]
    replies ''
    [ "$(cat err)" = "unexpected EOF" ]
  done
  kovi_args=()
  run session 'Of\n'
  [ "$status" -eq 1 ]
  [ ! -s err ]
}

@test "memory exhaustion is answered with error 12" {
  # A device other than a regular file may give a record as long as the count.
  ASAN_OPTIONS=allocator_may_return_null=1 run session 'O/dev/zero\n0 O_RDONLY\nR18446744073709551615\n'
  [ "$status" -eq 1 ]
  replies 'A0\nE12\nCannot allocate memory\n'
}

@test "a huge count alone allocates nothing: reads are bounded by the file, writes by the data" {
  printf 'hello' >f
  ASAN_OPTIONS=allocator_may_return_null=1 run session 'Of\n0 O_RDONLY\nR18446744073709551615\nR18446744073709551615\nC\n'
  [ "$status" -eq 0 ]
  replies 'A0\nA5\nhelloA0\nA0\n'

  ASAN_OPTIONS=allocator_may_return_null=1 run session 'R18446744073709551615\n'
  [ "$status" -eq 0 ]
  replies 'E9\nBad file descriptor\n'

  ASAN_OPTIONS=allocator_may_return_null=1 run session 'Onew\n65 O_WRONLY|O_CREAT\nW18446744073709551615\nabc'
  [ "$status" -eq 0 ]
  replies 'A0\nE5\nPremature eof\nA0\n'
}

@test "a large write arrives whole through the growing buffer" {
  python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 1000)' >data
  { printf 'Onew\n65 O_WRONLY|O_CREAT\nW256000\n'; cat data; printf 'W3\nabcC\n'; } | kovi >out
  replies 'A0\nA256000\nA3\nA0\n'
  { cat data; printf abc; } | cmp - new
}

@test "the debug trace shows requests and replies" {
  printf 'hey' >f
  kovi_args=(-d10)
  run session 'Of\n0 O_RDONLY\nR9\nRx\nC\n'
  [ "$status" -eq 0 ]
  replies 'A0\nA3\nheyE22\nInvalid byte count\nA0\n'
  [ "$(cat err)" = "C: Of
C: 0 O_RDONLY
S: A0
C: R9
S: A3
C: Rx
S: E22
S: Invalid byte count
error: Invalid byte count
C: C
S: A0" ]

  # A debug file without a level gets level 1: errors only.
  kovi_args=(--debug-file=trace)
  run session 'Rx\n'
  [ "$(cat trace)" = "error: Invalid byte count" ]
  # An operand is the debug file at level 1, whatever -d says.
  kovi_args=(-d10 trace2)
  run session 'Rx\n'
  [ "$(cat trace2)" = "error: Invalid byte count" ]
}

@test "a write that stops early answers the count written, and the session goes on" {
  # A 4 KiB file size limit, with its signal ignored, stops the write as a full
  # volume would; the next write gets nothing in and answers the error.
  { printf 'Onew\n65 O_WRONLY|O_CREAT\nW6000\n'; head -c 6000 /dev/zero | tr '\0' x
    printf 'W10\n0123456789L0\n1\nC\n'; } >requests
  run bash -c 'trap "" XFSZ; ulimit -f 4; exec -a kovi "$KOVI" <requests >out 2>err'
  [ "$status" -eq 0 ]
  replies 'A0\nA4096\nE27\nFile too large\nA4096\nA0\n'
  [ "$(wc -c <new)" -eq 4096 ]
  [ "$(tr -d x <new)" = "" ]
  [ ! -s err ]
}
