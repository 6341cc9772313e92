#!/usr/bin/env bats
# Remote archives: host:file names worked through a remote shell and kovi. The
# remote shell is a script that records its arguments and runs the server
# command here, whatever the host; "localhost" resolves without a network.
load common

setup() {
  cd "$BATS_TEST_TMPDIR" || return 1
  cat >rsh <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >rsh.args
shift
if [ "$1" = -l ]; then shift 2; fi
exec /bin/sh -c "$1"
EOF
  chmod +x rsh
  remote=(--rsh-command="$PWD/rsh" --kovi-command="$KOVI")
  mkpy '
blocks = [m.member(b"a", b"hello", mtime=1000000000, uname=b"alice", gname=b"staff"),
          m.member(b"big", b"x" * 3000)]
open("a.zunk", "wb").write(m.archive(blocks))'
}

@test "a remote archive is listed through the remote shell" {
  run --separate-stderr zunk -tvf localhost:a.zunk "${remote[@]}"
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "-rw-r--r-- alice/staff       5 2001-09-09 01:46 a
-rw-r--r-- 0/0            3000 1970-01-01 00:00 big" ]
  [ "$(cat rsh.args)" = "localhost
$KOVI" ]
}

@test "the user part becomes -l, an empty one is left out" {
  run --separate-stderr zunk -tf bob@localhost:a.zunk "${remote[@]}"
  [ "$status" -eq 0 ]
  [ "$(cat rsh.args)" = "localhost
-l
bob
$KOVI" ]

  run --separate-stderr zunk -tf @localhost:a.zunk "${remote[@]}"
  [ "$status" -eq 0 ]
  [ "$(cat rsh.args)" = "localhost
$KOVI" ]
}

@test "the remote shell's argument zero is the last component of its path" {
  # An interpreter under another name shows the argument zero it was given;
  # the host names the script it runs.
  mkdir bin
  ln -s "$(python3 -c 'import sys; print(sys.executable)')" bin/myrsh
  cat >localhost <<'EOF'
import os, sys
open("rsh.argv", "w").write("\n".join(sys.orig_argv) + "\n")
os.execv("/bin/sh", ["sh", "-c", sys.argv[-1]])
EOF
  run --separate-stderr zunk -tf localhost:a.zunk --rsh-command="$PWD/bin/myrsh" --kovi-command="$KOVI"
  [ "$status" -eq 0 ]
  [ "$output" = "a
big" ]
  [ "$(cat rsh.argv)" = "myrsh
localhost
$KOVI" ]
}

@test "create and extract on a remote archive" {
  echo hi >file1
  run --separate-stderr zunk -cf localhost:new.zunk file1 --rsh-command="$PWD/rsh" \
    --kovi-command="$KOVI --debug-file=$PWD/trace -d10"
  [ "$status" -eq 0 ]
  [ "$(stat -c %s new.zunk)" -eq 10240 ]
  # The flags go as this platform's number and by name.
  [ "$(sed -n 1p trace)" = "C: Onew.zunk" ]
  [ "$(sed -n 2p trace)" = "C: 577 O_WRONLY|O_CREAT|O_TRUNC" ]
  [ "$(sed -n '3,$p' trace)" = "S: A0
C: W10240
S: A10240
C: C
S: A0" ]

  run --separate-stderr zunk -xOf localhost:new.zunk "${remote[@]}"
  [ "$status" -eq 0 ]
  [ "$output" = "hi" ]
}

@test "a remote create replaces a longer file; an append keeps it" {
  seq 100000 >big
  echo hi >f
  local -a cases=("-c" "-cz" "-cW")
  local c
  for c in "${cases[@]}"; do
    rm -f r.zunk
    zunk "$c" -f localhost:r.zunk big f "${remote[@]}"
    zunk "$c" -f localhost:r.zunk f "${remote[@]}"
    run --separate-stderr zunk -tif r.zunk
    [ "$status" -eq 0 ] || { echo "for $c: $stderr"; return 1; }
    [ "$stderr" = "" ]
    [ "$output" = "f" ]
    [ "$c" = -cz ] || [ "$(stat -c %s r.zunk)" -eq 10240 ]
  done

  zunk -cf localhost:r.zunk big "${remote[@]}"
  zunk -rf localhost:r.zunk f "${remote[@]}"
  run --separate-stderr zunk -tf r.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "big
f" ]
}

@test "the server's failure reply reaches the open" {
  run --separate-stderr zunk -tf localhost:nope.zunk "${remote[@]}"
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$stderr" = 'zunk: localhost\:nope.zunk: Cannot open: No such file or directory
zunk: Error is not recoverable: exiting now' ]
}

@test "a host that does not resolve ends the run with status 128" {
  # The empty host is refused by the resolver without asking any name server.
  run --separate-stderr zunk -tf @:a.zunk "${remote[@]}"
  [ "$status" -eq 128 ]
  [ "$stderr" = "zunk: Cannot connect to : resolve failed" ]
  [ ! -e rsh.args ]
}

@test "a remote shell that cannot be run" {
  run --separate-stderr zunk -tf localhost:a.zunk --rsh-command="$PWD/no-rsh" --kovi-command="$KOVI"
  [ "$status" -eq 2 ]
  [ "$stderr" = 'zunk: Cannot execute remote shell: No such file or directory
zunk: localhost\:a.zunk: Cannot open: Input/output error
zunk: Error is not recoverable: exiting now' ]
}

@test "a host or user that looks like an option never reaches the remote shell" {
  local name
  for name in -oProxyCommand=x:a.zunk -l@localhost:a.zunk; do
    run --separate-stderr zunk -t --file="$name" "${remote[@]}"
    [ "$status" -eq 2 ]
    [[ "$stderr" == *": Cannot open: Invalid argument"* ]]
    [ ! -e rsh.args ]
  done
}

@test "names that stay local" {
  mkdir dir
  cp a.zunk 'localhost:a.zunk'
  cp a.zunk 'dir/x:y'
  cp a.zunk ':a.zunk'
  local name
  for name in 'dir/x:y' "$PWD/dir/x:y" ':a.zunk'; do
    run --separate-stderr zunk -tf "$name" "${remote[@]}"
    [ "$status" -eq 0 ]
    [ "$output" = "a
big" ]
  done
  run --separate-stderr zunk -tf localhost:a.zunk --force-local "${remote[@]}"
  [ "$status" -eq 0 ]
  [ "$output" = "a
big" ]
  [ ! -e rsh.args ]
}

@test "a reply count larger than the read asked for is refused before any data is taken" {
  local count
  for count in 10241 4294967296000 99999999999999999999999 -5; do
    run --separate-stderr zunk -tf localhost:a.zunk --rsh-command="$PWD/rsh" \
      --kovi-command="printf 'A0\\nA$count\\n'; cat >/dev/null"
    [ "$status" -eq 2 ] || { echo "$count: $status"; false; }
    [ "$output" = "" ]
    [ "$stderr" = 'zunk: localhost\:a.zunk: Cannot read: Input/output error
zunk: At beginning of tape, quitting now
zunk: Error is not recoverable: exiting now' ] || { echo "$count: $stderr"; false; }
  done
}
