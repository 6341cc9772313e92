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
