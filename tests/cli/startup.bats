#!/usr/bin/env bats
# Start-up, the operation switch, the run status and the closing of standard output.
load common

@test "no operation: the usage error on standard error, status 2" {
  run --separate-stderr zunk
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$stderr" = "zunk: You must specify one of the \`-Acdtrux' or \`--test-label'  options
Try \`zunk --help' or \`zunk --usage' for more information." ]
}

@test "the program name is argv[0] unchanged" {
  mkdir -p bin/.libs
  ln -s "$ZUNK" bin/zunk
  ln -s "$ZUNK" bin/.libs/lt-zunk
  run --separate-stderr "$PWD/bin/zunk"
  [ "${stderr%%:*}" = "$PWD/bin/zunk" ]
  run --separate-stderr bin/.libs/lt-zunk
  [ "${stderr%%:*}" = "zunk" ]
}

@test "a command line the parser rejects: status 64" {
  run --separate-stderr zunk --no-such-option
  [ "$status" -eq 64 ]
  [ "$output" = "" ]
  [[ "$stderr" == "zunk: unrecognized option '--no-such-option'"* ]]
}

@test "--version, --help and --usage print to standard output, status 0" {
  run --separate-stderr zunk --version
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "${lines[0]}" = "zunk (YAX zunk) 1.23" ]
  [[ "$output" == *"Written by "*", "*", and "*"."* ]]
  for opt in --help --usage; do
    run --separate-stderr zunk $opt
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ -n "$output" ]
  done
}

@test "output lost on a full device: write error, status 2" {
  [ -w /dev/full ] || skip "no /dev/full"
  run --separate-stderr bash -c 'exec -a zunk "$ZUNK" --version >/dev/full'
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: write error: No space left on device" ]
}

@test "a closed standard input is reopened so that reading it fails" {
  # With descriptor 0 closed, the program must not hand it to a file of its own.
  run --separate-stderr bash -c 'exec -a zunk "$ZUNK" --version <&-'
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "zunk (YAX zunk) 1.23" ]
}

@test "--index-file: a listing lost on the index file is an error, status 2" {
  [ -w /dev/full ] || skip "no /dev/full"
  echo hi >a
  zunk -cf a.zunk a
  for args in "-tvf a.zunk" "-cvf b.zunk a" "-xvf a.zunk -C x"; do
    mkdir -p x
    run --separate-stderr zunk $args --index-file=/dev/full
    [ "$status" -eq 2 ]
    [ "$output" = "" ]
    [ "$stderr" = "zunk: /dev/full: write error: No space left on device
zunk: Exiting with failure status due to previous errors" ]
  done
  run --separate-stderr zunk -tvf a.zunk --index-file=idx
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "" ]
  [[ "$(cat idx)" == "-rw"*" a" ]]
}

@test "--index-file that cannot be opened: the listing stays out of an archive on standard output" {
  echo hi >a
  run --separate-stderr bash -c 'exec -a zunk "$ZUNK" -cvf - --index-file=no/such/idx a >out.zunk'
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: no/such/idx: Cannot open: No such file or directory
a
zunk: Exiting with failure status due to previous errors" ]
  [ "$(head -c 2 out.zunk | od -An -c | tr -d ' ')" = 'a\0' ]
  run zunk -tf out.zunk
  [ "$status" -eq 0 ]
  [ "$output" = a ]
}
