#!/usr/bin/env bats
# Faults from outside: a full file system under the archive or under the extracted
# files, a reader that goes away, and archives cut short at every block.
load common

# Mounts a tmpfs of the given size on mnt (root only); teardown unmounts it.
small_fs() {
  [ "$(id -u)" = 0 ] || skip "mounting a tmpfs needs root"
  mkdir -p mnt
  mount -t tmpfs -o "size=$1" tmpfs mnt || skip "tmpfs cannot be mounted here"
  mounted=1
}

teardown() {
  if [ -n "${mounted:-}" ]; then umount "$BATS_TEST_TMPDIR/mnt"; fi
}

make_files() {
  mkdir -p src
  python3 -c '
import random
r = random.Random(1)
for name, size in (("f1", 100), ("big", 100000), ("f3", 100)):
    open("src/" + name, "wb").write(bytes(r.getrandbits(8) for _ in range(size)))
open("src/empty", "wb").close()'
}

@test "create, append and extract onto /dev/full end with the write error and status 2" {
  make_files
  run --separate-stderr zunk -cf /dev/full -C src f1
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: /dev/full: Cannot write: No space left on device
zunk: Error is not recoverable: exiting now" ]

  run --separate-stderr zunk -rf /dev/full -C src f1
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: /dev/full: Cannot write: No space left on device
zunk: Error is not recoverable: exiting now" ]

  zunk -cf a.zunk -C src f1 f3
  run --separate-stderr bash -c "exec -a zunk '$ZUNK' -xOf a.zunk >/dev/full"
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: f1: Cannot write: No space left on device
zunk: f3: Cannot write: No space left on device
zunk: Exiting with failure status due to previous errors" ]
}

@test "an archive that fills a small file system: create and append end with status 2" {
  make_files
  small_fs 64k
  # 65536 bytes hold six records of 10240 and 4096 bytes of the seventh.
  run --separate-stderr zunk -cf mnt/a.zunk -C src big
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: mnt/a.zunk: Wrote only 4096 of 10240 bytes
zunk: Error is not recoverable: exiting now" ]

  rm mnt/a.zunk
  zunk -cf mnt/a.zunk -C src f1
  run --separate-stderr zunk -rf mnt/a.zunk -C src big
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: mnt/a.zunk: Wrote only 4096 of 10240 bytes
zunk: Error is not recoverable: exiting now" ]
}

@test "extraction into a full file system reports each file it could not write and keeps the rest" {
  make_files
  zunk -cf a.zunk -C src f1 big f3 empty
  small_fs 64k
  run --separate-stderr zunk -xf a.zunk -C mnt
  [ "$status" -eq 2 ]
  # The first record holds three headers and f1's data: 8704 bytes of big fit in it,
  # then five records more, then what is left of the 16 pages.
  [ "$stderr" = "zunk: big: Wrote only 1536 of 10240 bytes
zunk: f3: Cannot write: No space left on device
zunk: Exiting with failure status due to previous errors" ]
  cmp src/f1 mnt/f1
  [ "$(stat -c %s mnt/big)" -eq 61440 ]
  cmp -n 61440 src/big mnt/big
  [ -f mnt/empty ] && [ ! -s mnt/empty ]
}

# Runs zunk -cf - on src/big into a one-page pipe whose reader takes $1 bytes and
# closes it; zunk's messages land on stderr, its status is the helper's.
pipe_reader() {
  python3 - "$1" "$ZUNK" <<'PY'
import fcntl, os, subprocess, sys
r, w = os.pipe()
fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ: one page, so the writer's record waits in it
if int(sys.argv[1]) == 0:
    os.close(r)
child = subprocess.Popen(["zunk", "-cf", "-", "-C", "src", "big"], executable=sys.argv[2],
                         stdout=w)
os.close(w)
if int(sys.argv[1]) > 0:
    got = 0
    while got < int(sys.argv[1]):
        got += len(os.read(r, int(sys.argv[1]) - got))
    os.close(r)
status = child.wait()
sys.exit(status if status >= 0 else 128 - status)  # a signal shows as 128 + its number
PY
}

@test "a reader that closes the pipe early: the write error, status 2, no signal" {
  make_files
  # The first record is waiting in the pipe when the reader goes: the page it filled
  # is all that went out.
  run --separate-stderr pipe_reader 1000
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: -: Wrote only 4096 of 10240 bytes
zunk: Error is not recoverable: exiting now" ]

  run --separate-stderr pipe_reader 0
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: -: Cannot write: Broken pipe
zunk: Error is not recoverable: exiting now" ]
}

# Blocks of the archive below: 0 d/, 1 d/a, 2-3 its data, 4 d/l, 5 d/b, 6 d/c, 7-9 its
# data, 10 d/h, 11-12 the end of the archive.
@test "an archive cut at every block: the members before the cut, then the end or the EOF error" {
  mkpy 'T = 1000000000
blocks = [m.directory(b"d/", mode=0o755, mtime=T), m.member(b"d/a", b"a" * 700, mtime=T),
          m.symlink(b"d/l", b"a", mtime=T), m.member(b"d/b", b"", mtime=T),
          m.member(b"d/c", b"c" * 1500, mtime=T), m.hardlink(b"d/h", b"d/a", mtime=T)]
open("mixed.zunk", "wb").write(m.archive(blocks, record=1))'
  names=(d/ d/a d/a d/a d/l d/b d/c d/c d/c d/c d/h)
  eof="zunk: Unexpected EOF in archive"
  fatal="zunk: Error is not recoverable: exiting now"
  local k
  for k in $(seq 1 12); do
    head -c $((k * 512)) mixed.zunk >cut.zunk
    # A cut inside a member's data is an error; a cut where a header would start ends
    # the archive, as a missing end-of-archive block does.
    local listed=() last= i inside=0
    for ((i = 0; i < k && i < 11; i++)); do
      [ "${names[i]}" = "$last" ] || listed+=("${names[i]}")
      last=${names[i]}
    done
    case $k in 2 | 3 | 7 | 8 | 9) inside=1 ;; esac
    run --separate-stderr zunk -tf cut.zunk
    [ "$output" = "$(printf '%s\n' "${listed[@]}")" ] || { echo "$k: $output"; false; }
    if ((inside)); then
      [ "$status" -eq 2 ] && [ "$stderr" = "$eof
$fatal" ] || { echo "$k: $status $stderr"; false; }
    elif ((k == 12)); then
      [ "$status" -eq 0 ] && [ "$stderr" = "zunk: A lone zero block at 12" ]
    else
      [ "$status" -eq 0 ] && [ "$stderr" = "" ] || { echo "$k: $status $stderr"; false; }
    fi

    rm -rf x && mkdir x
    run --separate-stderr zunk -xf cut.zunk -C x
    if ((inside)); then
      [ "$status" -eq 2 ] && [ "$stderr" = "$eof
$eof
$fatal" ] || { echo "$k: $status $stderr"; false; }
    else
      [ "$status" -eq 0 ] || { echo "$k: $status $stderr"; false; }
    fi
    # Every member wholly before the cut is there with its contents.
    ((k < 4)) || [ "$(cat x/d/a)" = "$(printf 'a%.0s' $(seq 700))" ]
    ((k < 5)) || [ "$(readlink x/d/l)" = a ]
    ((k < 6)) || [ -f x/d/b ] && [ ! -s x/d/b ]
    ((k < 10)) || [ "$(cat x/d/c)" = "$(printf 'c%.0s' $(seq 1500))" ]
    ((k < 11)) || [ x/d/h -ef x/d/a ]
  done
}
