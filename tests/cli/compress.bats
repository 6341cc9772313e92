#!/usr/bin/env bats
# Compressed archives: the compression program by option, by the archive's
# leading bytes and by its name's suffix, programs of the user's own, and how
# the compression child's failures end the run.
load common

# a.zunk: two small members (it compresses to less than one block);
# b.zunk: a member of incompressible bytes ahead of a small one (many records).
make_archives() {
  mkpy '
import random
small = [m.member(b"a", b"hello", mtime=1000000000), m.member(b"dir/b", b"x" * 3000)]
open("a.zunk", "wb").write(m.archive(small))
noise = random.Random(1).randbytes(300000)
open("b.zunk", "wb").write(m.archive([m.member(b"noise", noise), m.member(b"c", b"see")]))'
}

# A stand-in for a compression program on the search path: it logs its name
# and arguments to prog.log, keeps what it was given in NAME.in and writes the
# file NAME.out (nothing when there is none).
fake_program() {
  mkdir -p bin
  cat >"bin/$1" <<EOF
#!/bin/sh
echo "$1 \$*" >>"$PWD/prog.log"
cat >"$PWD/$1.in"
if [ -f "$PWD/$1.out" ]; then cat "$PWD/$1.out"; fi
EOF
  chmod +x "bin/$1"
}

# A program of the user's own for -I: "compression" puts a 7-byte marker line
# in front of the data, "-d" takes it off again.
make_marker() {
  cat >marker <<'EOF'
#!/bin/sh
echo "marker $*" >>prog.log
# exec: a reader that goes away early must see the death by SIGPIPE itself.
if [ "$1" = -d ]; then exec tail -c +8; else printf 'MARKER\n'; exec cat; fi
EOF
  chmod +x marker
}

# A -I program that reads everything and then ends as its body says.
make_ending() {
  printf '#!/bin/sh\ncat >/dev/null\n%s\n' "$2" >"$1"
  chmod +x "$1"
}

# Lists a.zunk and b.zunk compressed with program $1, selected by option $2;
# creates with the option and with --auto-compress and suffix $3.
check_program() {
  need "$1"
  make_archives
  # compress exits with 2 when its output is not smaller, but still writes it.
  "$1" -c <a.zunk >a.bin || [ $? -eq 2 ]
  "$1" -c <b.zunk >b.bin || [ $? -eq 2 ]
  [ "$(wc -c <a.bin)" -lt 512 ]

  local archive
  for archive in a.bin b.bin; do
    local expected="a
dir/b"
    [ $archive = b.bin ] && expected="noise
c"
    # By option, and by the leading bytes alone (the name has no known suffix).
    run --separate-stderr zunk -tf $archive "$2"
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$output" = "$expected" ]
    run --separate-stderr zunk -tf $archive
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$output" = "$expected" ]

    # Standard input cannot be read twice: the user must name the program.
    run --separate-stderr zunk -tf - <$archive
    [ "$status" -eq 2 ]
    [ "$output" = "" ]
    [ "$stderr" = "zunk: Archive is compressed. Use $2 option
zunk: Error is not recoverable: exiting now" ]
    run --separate-stderr zunk -tf - "$2" <$archive
    [ "$status" -eq 0 ]
    [ "$output" = "$expected" ]
  done

  echo hello >f
  touch -d @1000000000 f
  zunk -cf plain.zunk f
  zunk -cf c.bin "$2" f
  "$1" -dc <c.bin >back.zunk
  cmp plain.zunk back.zunk
  zunk -caf "c.zunk.$3" f
  "$1" -dc <"c.zunk.$3" >back.zunk
  cmp plain.zunk back.zunk
  run --separate-stderr zunk -tf "c.zunk.$3"
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "f" ]
}

@test "gzip" { check_program gzip -z gz; }
@test "bzip2" { check_program bzip2 -j bz2; }
@test "xz" { check_program xz -J xz; }
@test "lzip" { check_program lzip --lzip lz; }
@test "lzop" { check_program lzop --lzop lzo; }
@test "compress" { check_program compress -Z Z; }

@test "lzma is chosen by option or by suffix" {
  need lzma
  make_archives
  # Its streams do not carry the signature of the table: only the name tells.
  lzma -c <b.zunk >b.bin
  cp b.bin b.lzma
  run --separate-stderr zunk -tf b.bin --lzma
  [ "$status" -eq 0 ]
  [ "$output" = "noise
c" ]
  run --separate-stderr zunk -tf b.lzma
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "noise
c" ]
}

@test "a header comes before signatures and suffixes" {
  make_archives
  for p in gzip bzip2 compress; do fake_program $p; done
  cp a.zunk x.gz
  PATH="$PWD/bin:$PATH" run --separate-stderr zunk -tf x.gz
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "a
dir/b" ]
  [ ! -e prog.log ]
}

@test "the suffix decides when neither a header nor a signature is found" {
  make_archives
  for p in gzip bzip2 compress; do fake_program $p; done
  cp a.zunk bzip2.out
  head -c 2000 /dev/zero | tr '\0' 'q' >x.zbz
  PATH="$PWD/bin:$PATH" run --separate-stderr zunk -tf x.zbz
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "a
dir/b" ]
  [ "$(cat prog.log)" = "bzip2 -d -q" ]
  cmp x.zbz bzip2.in

  # Case matters: Z is compress, z nothing.
  rm prog.log
  cp a.zunk compress.out
  cp x.zbz x.Z
  PATH="$PWD/bin:$PATH" run --separate-stderr zunk -tf x.Z
  [ "$status" -eq 0 ]
  [ "$(cat prog.log)" = "compress -d" ]
  rm prog.log
  cp x.zbz x.z
  PATH="$PWD/bin:$PATH" run --separate-stderr zunk -tf x.z
  [ "$status" -eq 2 ]
  [ "${stderr%%$'\n'*}" = "zunk: This does not look like a zunk archive" ]
  [ ! -e prog.log ]

  # The suffix is what follows the last dot of the whole name.
  mkdir backup.d
  cp x.zbz backup.d/file
  PATH="$PWD/bin:$PATH" run --separate-stderr zunk -tf backup.d/file
  [ "$status" -eq 2 ]
  [ ! -e prog.log ]
}

@test "an empty archive named by a suffix is reported, then decompressed" {
  fake_program gzip
  : >e.gz
  PATH="$PWD/bin:$PATH" run --separate-stderr zunk -tf e.gz
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Exiting with failure status due to previous errors" ]
  [ "$(cat prog.log)" = "gzip -d" ]

  run --separate-stderr zunk -tf - </dev/null
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Exiting with failure status due to previous errors" ]
}

@test "multi-volume archives are read as they are" {
  make_archives
  fake_program gzip
  { printf '\037\213'; cat a.zunk; } >g.gz
  PATH="$PWD/bin:$PATH" run --separate-stderr zunk -tMf g.gz
  [ ! -e prog.log ]
  [ "${stderr%%$'\n'*}" = "zunk: This does not look like a zunk archive" ]
}

@test "a program of the user's own, on a regular file and through a copying child" {
  make_marker
  echo hello >f
  zunk -cf plain.zunk f

  zunk -c -I ./marker -f m.bin f
  { printf 'MARKER\n'; cat plain.zunk; } | cmp - m.bin
  run --separate-stderr zunk -t -I ./marker -f m.bin
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "f" ]
  [ "$(cat prog.log)" = "marker 
marker -d" ]

  # Standard output that is a pipe gets whole records but for the last: only
  # a device needs that one padded with zeros.
  zunk -c -I ./marker -f /dev/stdout f | cat >via.bin
  [ "$(wc -c <via.bin)" -eq 10247 ]
  { printf 'MARKER\n'; cat plain.zunk; } | cmp - via.bin
  # "-" is taken as a path, and no file by that name is a regular file's
  # place: the program writes standard output itself.
  zunk -c -I ./marker -f - f | cat >via2.bin
  cmp m.bin via2.bin

  # Reading standard input goes through a copying child too.
  run --separate-stderr zunk -t -I ./marker -f - <via.bin
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "f" ]
  run --separate-stderr sh -c 'cat via.bin | "$ZUNK" -t -I ./marker -f /dev/stdin'
  [ "$status" -eq 0 ]
  [ "$output" = "f" ]
}

@test "the listing goes to standard error when the compressed archive takes standard output" {
  make_marker
  echo hello >f
  run --separate-stderr bash -c 'exec -a zunk "$ZUNK" -cv -I ./marker -f - f >out.bin'
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "f" ]
  [ "$(head -c 7 out.bin)" = "MARKER" ]
}

@test "a backup of the archive is made by the compressing child" {
  make_marker
  echo one >f
  zunk -c -I ./marker -f m.bin f
  cp m.bin first.bin
  echo two >f
  zunk -c -I ./marker --backup -f m.bin f
  cmp first.bin m.bin~
  ! cmp -s m.bin m.bin~
}

@test "the program name is run as it stands, never by a shell" {
  echo hello >f
  run --separate-stderr zunk -c -I 'true; touch pwned' -f x.bin f
  [ "$status" -eq 2 ]
  [ ! -e pwned ]
  run --separate-stderr zunk -t -I 'true; touch pwned' -f x.bin
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk (child): true; touch pwned: Cannot exec: No such file or directory
zunk (child): Error is not recoverable: exiting now
zunk: Child returned status 2
zunk: Error is not recoverable: exiting now" ]
  [ ! -e pwned ]
}

@test "a compression child that fails ends the run" {
  make_archives
  echo hello >f
  make_ending fail3 'exit 3'
  make_ending killed 'kill -TERM $$'

  run --separate-stderr zunk -c -I ./fail3 -f x.bin f
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Child returned status 3
zunk: Error is not recoverable: exiting now" ]

  run --separate-stderr zunk -t -I ./fail3 -f a.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Child returned status 3
zunk: Error is not recoverable: exiting now" ]

  run --separate-stderr zunk -t -I ./killed -f a.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Child died with signal 15
zunk: Error is not recoverable: exiting now" ]

  # The copying child ends by the same signal as the program.
  run --separate-stderr zunk -t -I ./killed -f - <a.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Child died with signal 15
zunk: Error is not recoverable: exiting now" ]
  run --separate-stderr zunk -t -I ./fail3 -f - <a.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Child returned status 3
zunk: Error is not recoverable: exiting now" ]

  run --separate-stderr zunk -t -I ./missing -f a.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk (child): ./missing: Cannot exec: No such file or directory
zunk (child): Error is not recoverable: exiting now
zunk: Child returned status 2
zunk: Error is not recoverable: exiting now" ]
}

@test "SIGPIPE is a failure only when the whole archive was read" {
  printf '#!/bin/sh\nexec cat\n' >pass
  printf '#!/bin/sh\ncat\nkill -PIPE $$\n' >pipedie
  chmod +x pass pipedie
  # Far more data after the first member than a pipe holds: the program is
  # still writing when the archiver stops reading.
  mkpy '
big = m.member(b"big", b"\0" * (4 << 20))
open("big.zunk", "wb").write(m.archive([m.member(b"a", b"1"), big]))
open("open.zunk", "wb").write(m.member(b"a", b"1") + m.member(b"b", b"2"))'

  run --separate-stderr zunk -t -I ./pass -f big.zunk --occurrence=1 a
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "a" ]

  # open.zunk has no end-of-archive blocks: the read runs into the end of the data.
  run --separate-stderr zunk -t -I ./pipedie -f open.zunk
  [ "$status" -eq 2 ]
  [ "$output" = "a
b" ]
  [ "$stderr" = "zunk: Child died with signal 13
zunk: Error is not recoverable: exiting now" ]
}

@test "--auto-compress: a known suffix wins over the option" {
  for p in gzip bzip2 xz; do fake_program $p; done
  echo hello >f
  export PATH="$PWD/bin:$PATH"

  zunk -caf c.zunk.gz f
  zunk -cajf c2.zunk.gz f
  zunk -cajf c.zunk f
  zunk -c -a -J -f c.zz2 f
  [ "$(cat prog.log)" = "gzip 
gzip 
bzip2 
bzip2 " ]
  rm prog.log

  # No known suffix and no option, or standard output: no program.
  zunk -caf c.zunk f
  zunk -caf - f >out.zunk
  zunk -cf c.gz f
  [ ! -e prog.log ]
  cmp c.zunk out.zunk
  cmp c.zunk c.gz

  run --separate-stderr zunk -caMf c.zunk.xz f
  [ "$status" -eq 2 ]
  [ "${stderr%%$'\n'*}" = "zunk: Cannot use multi-volume compressed archives" ]
  run --separate-stderr zunk -caWf c.zunk.xz f
  [ "$status" -eq 2 ]
  [ "${stderr%%$'\n'*}" = "zunk: Cannot verify compressed archives" ]
  [ ! -e prog.log ]
}

# A stand-in remote shell that runs the server here; its options in remote.
remote_here() {
  cat >rsh <<'EOF2'
#!/bin/sh
shift
exec /bin/sh -c "$1"
EOF2
  chmod +x rsh
  remote=(--rsh-command="$PWD/rsh" --kovi-command="$KOVI")
}

@test "a remote archive gets its records from the copying child and is recognised when read" {
  remote_here
  make_marker
  echo hello >f
  zunk -cf plain.zunk f

  # A remote file is no tape: its last record is not padded.
  zunk -c -I ./marker -f localhost:r.bin "${remote[@]}" f
  { printf 'MARKER\n'; cat plain.zunk; } | cmp - r.bin
  run --separate-stderr zunk -t -I ./marker -f localhost:r.bin "${remote[@]}"
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "f" ]

  need gzip
  zunk -cz -f localhost:r.tgz "${remote[@]}" f
  gzip -dc r.tgz | cmp - plain.zunk
  run --separate-stderr zunk -t -f localhost:r.tgz "${remote[@]}"
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "f" ]
}

@test "a signature counts only when the archive holds all of it" {
  make_archives
  for p in xz lzma; do
    fake_program $p
    cp a.zunk $p.out
  done
  printf '\375\067\172\130\132' >xz5
  printf '\377LZMA' >lzma5
  local f
  for f in xz5 lzma5; do
    PATH="$PWD/bin:$PATH" run --separate-stderr zunk -tf $f
    [ "$status" -eq 2 ]
    [ "$output" = "" ]
    [ "$stderr" = "zunk: This does not look like a zunk archive
zunk: Exiting with failure status due to previous errors" ]
  done
  [ ! -e prog.log ]

  # The whole six bytes, ending in their zero, still choose the program.
  printf '\375\067\172\130\132\0' >xz6
  printf '\377LZMA\0' >lzma6
  for f in xz6 lzma6; do
    PATH="$PWD/bin:$PATH" run --separate-stderr zunk -tf $f
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$output" = "a
dir/b" ]
  done
  [ "$(cat prog.log)" = "xz -d
lzma -d --single-stream" ]
}

@test "commands hold no end of the compression pipe" {
  make_marker
  # More data after f than a pipe holds: the decompressor is still writing
  # when the extraction stops after f.
  mkpy '
open("m.zunk", "wb").write(m.archive([m.member(b"f", b"hi\n"), m.member(b"big", b"x" * 300000)]))'
  ./marker <m.zunk >m.bin
  echo hi >f
  # Each command leaves a process behind that lives longer than the limit; it
  # must not keep the compressor from its end of input, nor the decompressor
  # from its broken pipe.
  run --separate-stderr timeout 3 "$ZUNK" -c -I ./marker -f x.bin f --checkpoint=1 \
    --checkpoint-action='exec=sleep 5 <&- >&- 2>&- &'
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  run --separate-stderr timeout 3 "$ZUNK" -x -I ./marker -f m.bin --occurrence f \
    --to-command='cat; sleep 5 <&- >&- 2>&- &'
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "hi" ]
}

@test "archives compressed through the copying child read back without a word from the decompressor" {
  remote_here
  mkdir s
  mkpy 'import random; open("s/a", "wb").write(random.Random(3).randbytes(30000))'
  echo b >s/b
  mkfifo p
  local c program opts tried=0
  # program | options
  for c in "lzma|--lzma" "lzip|--lzip" "zstd|-I zstd" "bzip2|-j" "gzip|-z" "xz|-J"; do
    IFS='|' read -r program opts <<<"$c"
    command -v "$program" >/dev/null || continue
    tried=$((tried + 1))
    rm -f out r.bin
    cat p >out &
    # shellcheck disable=SC2086
    zunk -c $opts -f p s
    wait
    # shellcheck disable=SC2086
    zunk -c $opts -f localhost:r.bin "${remote[@]}" s
    local archive
    for archive in out localhost:r.bin; do
      # shellcheck disable=SC2086
      run --separate-stderr zunk -t $opts -f "$archive" "${remote[@]}"
      [ "$status" -eq 0 ] || { echo "$program $archive: $stderr"; false; }
      [ "$stderr" = "" ] || { echo "$program $archive: $stderr"; false; }
      [ "$output" = "s/
s/b
s/a" ] || [ "$output" = "s/
s/a
s/b" ]
    done
    rm -rf x && mkdir x
    # shellcheck disable=SC2086
    (cd x && zunk -x $opts -f localhost:../r.bin "${remote[@]}")
    cmp x/s/a s/a && cmp x/s/b s/b
  done
  [ "$tried" -gt 0 ] || skip "no compression program is installed"
}

# Each compression option with its program: program | options.
padded_cases=("gzip|-z" "bzip2|-j" "xz|-J" "lzma|--lzma" "lzip|--lzip" "lzop|--lzop"
  "compress|-Z" "zstd|-I zstd")

# Runs the function $1 with the options of each case whose program is
# installed; skips when none is.
for_each_padded_case() {
  local c program opts tried=0
  for c in "${padded_cases[@]}"; do
    IFS='|' read -r program opts <<<"$c"
    command -v "$program" >/dev/null || continue
    tried=$((tried + 1))
    "$1" "$opts"
  done
  [ "$tried" -gt 0 ] || skip "no compression program is installed"
}

# s/a is incompressible, s/b compresses well enough that compress still
# shrinks the whole archive.
make_padded_tree() {
  mkdir s
  mkpy 'import random; open("s/a", "wb").write(random.Random(5).randbytes(30000))'
  seq 20000 >s/b
}

# Reads archive $1 (from standard input, the file $2, when $1 is -) with -t,
# -x and -d and options $3...: status 0, nothing on standard error, and the
# members as they were.
read_back_quietly() {
  local archive=$1 input=$2
  shift 2
  run --separate-stderr zunk -t "$@" -f "$archive" <"$input"
  [ "$status" -eq 0 ] || { echo "-t $* $archive: $stderr"; false; }
  [ "$stderr" = "" ] || { echo "-t $* $archive: $stderr"; false; }
  [ "$output" = "s/a
s/b" ]
  rm -rf x && mkdir x
  run --separate-stderr zunk -x "$@" -f "$archive" -C x <"$input"
  [ "$status" -eq 0 ] || { echo "-x $* $archive: $stderr"; false; }
  [ "$stderr" = "" ] || { echo "-x $* $archive: $stderr"; false; }
  cmp x/s/a s/a && cmp x/s/b s/b
  run --separate-stderr zunk -d "$@" -f "$archive" <"$input"
  [ "$status" -eq 0 ] || { echo "-d $* $archive: $stderr"; false; }
  [ "$stderr" = "" ] || { echo "-d $* $archive: $stderr"; false; }
  [ "$output" = "" ]
}

# Options $1: the archive padded to a whole record, as a regular file and
# through the copying child that feeds a pipe's bytes to the decompressor.
read_padded_file() {
  local opts=$1 size
  # shellcheck disable=SC2086
  zunk -c $opts -f c.bin s/a s/b
  size=$(wc -c <c.bin)
  head -c $(((size + 10239) / 10240 * 10240)) < <(cat c.bin /dev/zero) >p.bin
  [ $(($(wc -c <p.bin) % 10240)) -eq 0 ] && [ "$(wc -c <p.bin)" -gt "$size" ]
  # shellcheck disable=SC2086
  read_back_quietly p.bin /dev/null $opts
  # shellcheck disable=SC2086
  read_back_quietly - p.bin $opts
}

@test "an archive padded with zeros to a whole record reads back without a word from the decompressor" {
  make_padded_tree
  for_each_padded_case read_padded_file
}

loop_device=
teardown() {
  if [ -n "$loop_device" ]; then losetup -d "$loop_device"; fi
}

# Options $1: the archive written onto a fresh loop device and read from it.
read_from_device() {
  local opts=$1
  rm -f img && truncate -s 1M img
  loop_device=$(losetup -f --show img) || skip "no loop device can be set up"
  # shellcheck disable=SC2086
  run --separate-stderr zunk -c $opts -f "$loop_device" s/a s/b
  [ "$status" -eq 0 ] || { echo "-c $opts: $stderr"; false; }
  [ "$stderr" = "" ]
  # shellcheck disable=SC2086
  read_back_quietly "$loop_device" /dev/null $opts
  losetup -d "$loop_device"
  loop_device=
}

@test "an archive compressed onto a device reads back without a word from the decompressor" {
  [ "$(id -u)" -eq 0 ] || skip "needs root for a loop device"
  need losetup
  make_padded_tree
  for_each_padded_case read_from_device
}
