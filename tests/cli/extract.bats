#!/usr/bin/env bats
# Extraction: every member kind, the overwrite policies, attributes and the delayed
# directory attributes and links that keep extraction inside the target tree.
load common

# Writes the archive $1 from the member expressions on standard input.
mkar() { python3 "$FIXTURES/mkarchive.py" --py "$1"; }

mtime() { stat -c %Y "$@"; }
mode() { stat -c %a "$@"; }
kind() { stat -c %F "$@"; }
inode() { stat -c %i "$@"; }

root_only() { [ "$(id -u)" -eq 0 ] || skip "needs the superuser"; }
not_root() { [ "$(id -u)" -ne 0 ] || skip "the superuser bypasses permissions"; }

# Runs as an unprivileged user; the superuser drops to it with setpriv.
NOBODY=65534
as_user() { setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups "$@"; }
zunk_as_user() { as_user bash -c 'exec -a zunk "$0" "$@"' "$ZUNK" "$@"; }

# Makes USER_DIR, a scratch directory the unprivileged user owns, or skips.
user_dir() {
  root_only
  need setpriv
  USER_DIR=$(mktemp -d /tmp/zunk-extract.XXXXXX)
  chown $NOBODY:$NOBODY "$USER_DIR"
  as_user test -x "$ZUNK" || skip "the built zunk is out of the unprivileged user's reach"
}
teardown() { if [ -n "${USER_DIR:-}" ]; then rm -rf "$USER_DIR"; fi; }

# Runs the function $1 with the command that extracts as its argument: once as
# the calling user in a directory of its own and, for the superuser, once more
# as the unprivileged user. Before it extracts, the function calls hand_over.
as_both() {
  mkdir "$BATS_TEST_TMPDIR/self"
  cd "$BATS_TEST_TMPDIR/self"
  "$1" zunk
  if [ "$(id -u)" -eq 0 ]; then
    user_dir
    cd "$USER_DIR"
    "$1" zunk_as_user
  fi
}
# Gives what was prepared in the working directory to the user who extracts ($1).
hand_over() { if [ "$1" = zunk_as_user ]; then chown -R $NOBODY:$NOBODY .; fi; }

T1=1000000000 # 2001-09-09 01:46:40
T2=1100000000
T3=1200000000

@test "each member kind is made with its mode and time" {
  mkar t.zunk <<EOF
    member(b"f", b"hello\n", mode=0o640, mtime=$T1),
    directory(b"d/", mode=0o750, mtime=$T2),
    member(b"d/g", b"in d\n", mode=0o600, mtime=$T3),
    symlink(b"s", b"d/g", mtime=$T1),
    hardlink(b"h", b"f", mtime=$T2),
    fifo(b"p", mode=0o604, mtime=$T3),
    member(b"slash/", mode=0o711, mtime=$T1),
EOF
  run --separate-stderr zunk -xpf t.zunk --no-same-owner
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "" ]
  [ "$(cat f)" = hello ]
  [ "$(kind f) $(mode f) $(mtime f)" = "regular file 640 $T1" ]
  [ "$(kind d) $(mode d) $(mtime d)" = "directory 750 $T2" ]
  [ "$(kind d/g) $(mode d/g) $(mtime d/g)" = "regular file 600 $T3" ]
  [ "$(kind s) $(readlink s)" = "symbolic link d/g" ]
  [ "$(inode h)" = "$(inode f)" ]
  [ "$(kind p) $(mode p) $(mtime p)" = "fifo 604 $T3" ]
  [ "$(kind slash) $(mode slash) $(mtime slash)" = "directory 711 $T1" ]
}

@test "device nodes get their numbers, mode and time" {
  root_only
  mkar t.zunk <<EOF
    device(b"c", b"3", 1, 3, mode=0o620, mtime=$T1),
    device(b"b", b"4", 7, 9, mode=0o640, mtime=$T2),
EOF
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(stat -c '%F %t,%T %a %Y' c)" = "character special file 1,3 620 $T1" ]
  [ "$(stat -c '%F %t,%T %a %Y' b)" = "block special file 7,9 640 $T2" ]
}

@test "contiguous and unknown types are extracted as regular files, with their warnings" {
  mkar t.zunk <<EOF
    member(b"c1", b"one", typeflag=b"7", mtime=$T1),
    member(b"c2", b"two", typeflag=b"7", mtime=$T1),
    member(b"u", b"three", typeflag=b"Z", mtime=$T1),
EOF
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: Extracting contiguous files as regular files
zunk: u: Unknown file type \`Z', extracted as normal file" ]
  [ "$(cat c1)$(cat c2)$(cat u)" = onetwothree ]
  run --separate-stderr zunk -xf t.zunk --warning=no-contiguous-cast --warning=no-unknown-cast
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

@test "permissions: exact with -p, through the umask without it" {
  mkar t.zunk <<EOF
    member(b"f", b"x", mode=0o4755, mtime=$T1),
    member(b"g", b"x", mode=0o777, mtime=$T1),
    directory(b"d/", mode=0o777, mtime=$T1),
    fifo(b"p", mode=0o666, mtime=$T1),
EOF
  umask 027
  run --separate-stderr zunk -xpf t.zunk --no-same-owner
  [ "$status" -eq 0 ]
  [ "$(mode f) $(mode g) $(mode d) $(mode p)" = "4755 777 777 666" ]
  rm -rf f g d p
  run --separate-stderr zunk -xf t.zunk --no-same-permissions --no-same-owner
  [ "$status" -eq 0 ]
  [ "$(mode f) $(mode g) $(mode d) $(mode p)" = "750 750 750 640" ]
}

@test "ownership: restored for the superuser, not with --no-same-owner" {
  root_only
  mkar t.zunk <<EOF
    member(b"f", b"x", uid=1234, gid=5678, mode=0o640, mtime=$T1),
    directory(b"d/", uid=4321, gid=8765, mode=0o750, mtime=$T1),
    symlink(b"s", b"f", uid=1111, gid=2222, mtime=$T1),
EOF
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 0 ]
  [ "$(stat -c %u:%g:%a f)" = "1234:5678:640" ]
  [ "$(stat -c %u:%g:%a d)" = "4321:8765:750" ]
  [ "$(stat -c %u:%g s)" = "1111:2222" ]
  rm -rf f d s
  run --separate-stderr zunk -xf t.zunk --no-same-owner
  [ "$status" -eq 0 ]
  [ "$(stat -c %u:%g:%a f)" = "0:0:640" ]
  [ "$(stat -c %u:%g d)" = "0:0" ]
}

@test "-m leaves the times at extraction time and still restores the modes" {
  mkar t.zunk <<EOF
    member(b"f", b"x", mode=0o604, mtime=$T1),
    directory(b"d/", mode=0o705, mtime=$T1),
EOF
  before=$(date +%s)
  run --separate-stderr zunk -xpmf t.zunk --no-same-owner
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(mtime f)" -ge "$before" ]
  [ "$(mtime d)" -ge "$before" ]
  [ "$(mode f) $(mode d)" = "604 705" ]
}

@test "implausible time stamps are warned about, and the times still set" {
  mkar t.zunk <<EOF
    member(b"old", b"x", mtime=0),
    member(b"new", b"x", mtime=4102444800),
EOF
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 0 ]
  [ "${stderr%%$'\n'*}" = "zunk: old: implausibly old time stamp 1970-01-01 00:00:00" ]
  [[ "${stderr#*$'\n'}" =~ ^"zunk: new: time stamp 2100-01-01 00:00:00 is "[0-9]+\.[0-9]+" s in the future"$ ]]
  [ "$(mtime old) $(mtime new)" = "0 4102444800" ]
  run --separate-stderr zunk -xf t.zunk --warning=no-timestamp
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

@test "a directory gets its time and mode after its contents, and once extraction leaves it" {
  mkar t.zunk <<EOF
    directory(b"ro/", mode=0o555, mtime=$T1),
    member(b"ro/f", b"x", mtime=$T2),
    directory(b"ro/sub/", mode=0o500, mtime=$T2),
    member(b"ro/sub/g", b"y", mtime=$T3),
    member(b"after", b"z", mtime=$T3),
EOF
  run --separate-stderr zunk -xpf t.zunk --no-same-owner
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(mode ro) $(mtime ro)" = "555 $T1" ]
  [ "$(mode ro/sub) $(mtime ro/sub)" = "500 $T2" ]
  [ "$(cat ro/f)$(cat ro/sub/g)" = xy ]
  chmod -R u+w ro
}

@test "--delay-directory-restore keeps every directory's attributes for the end" {
  # d's attributes are applied when "e" is met, so the late d/g changes its time;
  # with the option they are applied only at the end.
  mkar t.zunk <<EOF
    directory(b"d/", mode=0o755, mtime=$T1),
    member(b"d/f", b"x", mtime=$T2),
    member(b"e", b"y", mtime=$T2),
    member(b"d/g", b"z", mtime=$T2),
EOF
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 0 ]
  [ "$(mtime d)" -ne "$T1" ]
  rm -rf d e
  run --separate-stderr zunk -xf t.zunk --delay-directory-restore
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(mtime d)" = "$T1" ]
}

@test "missing parent directories are made, listed at -vv, and keep no member's attributes" {
  mkar t.zunk <<EOF
    member(b"a/b/c", b"deep", mtime=$T1),
EOF
  umask 022
  run --separate-stderr zunk -xvvf t.zunk --no-same-owner
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "-rw-r--r-- 0/0               4 2001-09-09 01:46 a/b/c
drwxr-xr-x                  Creating directory: a
drwxr-xr-x                  Creating directory: a/b" ]
  [ "$(cat a/b/c)" = deep ]
  [ "$(kind a/b) $(mode a) $(mode a/b)" = "directory 755 755" ]
  [ "$(mtime a/b)" -ne "$T1" ]
}

@test "a directory member met after its contents still gets its attributes" {
  mkar t.zunk <<EOF
    member(b"a/f", b"x", mtime=$T2),
    directory(b"a/", mode=0o700, mtime=$T1),
EOF
  run --separate-stderr zunk -xpf t.zunk --no-same-owner
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(mode a) $(mtime a)" = "700 $T1" ]
}

# Each row: options | what is on disk before | expected content of f afterwards | status.
# The member f (content "new", dated T2) meets an existing file f (content "old").
@test "overwrite policies with an existing regular file" {
  mkar t.zunk <<EOF
    member(b"f", b"new", mtime=$T2),
EOF
  while IFS='|' read -r opts old_time want same_inode; do
    rm -f f
    echo -n old >f
    touch -d @"$old_time" f
    ino=$(inode f)
    run --separate-stderr zunk -xf t.zunk $opts
    [ "$status" -eq 0 ] || { echo "$opts: $status $stderr"; false; }
    [ "$(cat f)" = "$want" ] || { echo "$opts: $(cat f)"; false; }
    if [ "$same_inode" = yes ]; then [ "$(inode f)" = "$ino" ]; fi
  done <<EOF
|$T1|new|no
--overwrite-dir|$T1|new|no
--no-overwrite-dir|$T1|new|no
--overwrite|$T1|new|yes
-U|$T1|new|no
--recursive-unlink|$T1|new|no
-k|$T1|old|yes
--keep-newer-files|$T1|new|no
EOF
}

@test "--keep-newer-files keeps a file of the same age or newer, with its warning" {
  mkar t.zunk <<EOF
    member(b"f", b"new", mtime=$T2),
EOF
  for t in $T2 $T3; do
    echo -n old >f
    touch -d @"$t" f
    run --separate-stderr zunk -xf t.zunk --keep-newer-files
    [ "$status" -eq 0 ]
    [ "$stderr" = "zunk: Current \`f' is newer or same age" ]
    [ "$(cat f)" = old ]
  done
  run --separate-stderr zunk -xf t.zunk --keep-newer-files --warning=no-ignore-newer
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

@test "-k keeps every kind of existing file, silently, and goes on" {
  mkar t.zunk <<EOF
    member(b"f", b"new", mtime=$T1),
    hardlink(b"h", b"f"),
    symlink(b"s", b"f"),
    fifo(b"p", mtime=$T1),
    directory(b"d/", mode=0o700, mtime=$T1),
    member(b"last", b"made", mtime=$T1),
EOF
  echo -n old >f
  echo -n other >h
  ln -s elsewhere s
  mkdir -m 755 d
  touch p
  run --separate-stderr zunk -xkf t.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(cat f) $(cat h) $(readlink s) $(kind p) $(mode d)" = "old other elsewhere regular empty file 755" ]
  [ "$(cat last)" = made ]
}

@test "existing directories under each policy" {
  mkar t.zunk <<EOF
    directory(b"d/", mode=0o700, mtime=$T1),
EOF
  # Row: options | is the existing directory empty | mode afterwards | kept as it was |
  # stderr (with \n between lines) | status
  while IFS='|' read -r opts empty want_mode same_inode want_err want_status; do
    rm -rf d
    mkdir -m 755 d
    [ "$empty" = yes ] || touch d/x
    ino=$(inode d)
    want_err=$(printf '%b' "$want_err")
    run --separate-stderr zunk -xpf t.zunk --no-same-owner $opts
    [ "$status" -eq "$want_status" ] || { echo "$opts: $status"; false; }
    [ "$stderr" = "$want_err" ] || { echo "$opts: $stderr"; false; }
    [ "$(mode d)" = "$want_mode" ] || { echo "$opts: $(mode d)"; false; }
    # A directory made anew may get the freed inode back: only sameness is telling.
    if [ "$same_inode" = yes ]; then [ "$(inode d)" = "$ino" ]; fi
  done <<EOF
|no|700|yes||0
--overwrite|no|700|yes||0
--no-overwrite-dir|yes|700|no||0
--no-overwrite-dir|no|755|yes||0
-k|no|755|yes||0
-U|yes|700|no||0
-U|no|755|yes|zunk: d: Cannot unlink: Directory not empty\nzunk: Exiting with failure status due to previous errors|2
--recursive-unlink|no|700|no||0
EOF
}

@test "what is in the way of a regular file: an empty directory goes, a full one stays" {
  mkar t.zunk <<EOF
    member(b"f", b"new", mtime=$T1),
EOF
  mkdir f
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 0 ]
  [ "$(cat f)" = new ]
  rm f
  mkdir f
  touch f/x
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: f: Cannot open: File exists
zunk: Exiting with failure status due to previous errors" ]
  [ -e f/x ]
  run --separate-stderr zunk -xf t.zunk --recursive-unlink
  [ "$status" -eq 0 ]
  [ "$(cat f)" = new ]
}

@test "a symbolic link placed by the archive is never followed out of the tree" {
  mkdir outside tree
  echo -n precious >outside/file
  mkar t.zunk <<EOF
    symlink(b"abs", b"$PWD/outside"),
    member(b"abs/file", b"pwned"),
    symlink(b"rel", b"../outside"),
    member(b"rel/new", b"pwned"),
    symlink(b"target", b"$PWD/outside/file"),
    member(b"target", b"replaced", mtime=$T1),
    symlink(b"dir/up", b"../../outside"),
    hardlink(b"dir/hl", b"dir/up"),
    hardlink(b"dir/hl2", b"dir/up"),
EOF
  cd tree
  run --separate-stderr zunk -xf ../t.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: abs/file: Cannot open: Not a directory
zunk: rel/new: Cannot open: Not a directory
zunk: Exiting with failure status due to previous errors" ]
  cd ..
  [ "$(cat outside/file)" = precious ]
  [ "$(ls outside)" = file ]
  # The links exist once extraction is over; a later member of the same name wins.
  [ "$(readlink tree/abs)" = "$PWD/outside" ]
  [ "$(readlink tree/rel)" = "../outside" ]
  [ "$(kind tree/target) $(cat tree/target)" = "regular file replaced" ]
  [ "$(readlink tree/dir/up)" = "../../outside" ]
  [ "$(kind tree/dir/hl)" = "symbolic link" ]
  [ "$(inode tree/dir/hl)" = "$(inode tree/dir/up)" ]
  [ "$(inode tree/dir/hl2)" = "$(inode tree/dir/up)" ]
}

@test "with -P a link to an absolute target is made at once" {
  mkdir outside
  mkar t.zunk <<EOF
    symlink(b"abs", b"$PWD/outside", mtime=$T1),
    member(b"abs/file", b"through", mtime=$T1),
EOF
  mkdir tree
  cd tree
  run --separate-stderr zunk -xPf ../t.zunk
  [ "$status" -eq 0 ]
  # A placeholder would have refused abs/file; the link, made by this run, is
  # replaced by the directory rather than written through.
  [ "$stderr" = "" ]
  [ "$(kind abs) $(cat abs/file) $(ls ../outside | wc -l)" = "directory through 0" ]
}

@test "member names lose leading slashes and .. prefixes" {
  mkdir w && cd w
  mkar t.zunk <<EOF
    member(b"/abs/f", b"1"),
    member(b"../up", b"2"),
    member(b"a/../../b", b"3"),
EOF
  mkdir tree
  cd tree
  run --separate-stderr zunk -xf ../t.zunk --warning=no-timestamp
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: Removing leading \`/' from member names
zunk: Removing leading \`../' from member names
zunk: Removing leading \`a/../../' from member names" ]
  [ "$(cat abs/f)$(cat up)$(cat b)" = 123 ]
  [ "$(ls ..)" = "t.zunk
tree" ]
}

@test "hard links: to an earlier member, to a missing target, and already there" {
  mkar t.zunk <<EOF
    member(b"f", b"data", mtime=$T1),
    hardlink(b"h", b"f"),
    hardlink(b"h", b"f"),
    hardlink(b"bad", b"missing"),
EOF
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: bad: Cannot hard link to \`missing': No such file or directory
zunk: Exiting with failure status due to previous errors" ]
  [ "$(inode h)" = "$(inode f)" ]
  [ "$(stat -c %h f)" = 2 ]
}

@test "-O writes only file data, in order, and touches nothing on disk" {
  mkdir w && cd w
  mkar t.zunk <<EOF
    member(b"a", b"first\n", mtime=$T1),
    directory(b"d/"),
    symlink(b"s", b"a"),
    member(b"d/b", b"second\n", mtime=$T1),
    fifo(b"p"),
EOF
  echo -n kept >a
  touch -d @"$T3" a
  for opts in "" -U --recursive-unlink; do
    run --separate-stderr zunk -xOf t.zunk $opts
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$output" = "first
second" ]
    [ "$(ls)" = "a
t.zunk" ]
    [ "$(cat a)" = kept ]
  done
  run --separate-stderr zunk -xOf t.zunk --keep-newer-files
  [ "$status" -eq 0 ]
  [ "$output" = "second" ]
  [ "$stderr" = "zunk: Current \`a' is newer or same age" ]
  run --separate-stderr zunk -xvOf t.zunk
  [ "$output" = "first
second" ]
  [ "$stderr" = "a
d/
s
d/b
p" ]
}

@test "--backup moves the old file aside, and puts it back when extraction fails" {
  mkar t.zunk <<EOF
    member(b"f", b"new", mtime=$T1),
    hardlink(b"g", b"missing"),
EOF
  while read -r opt suffix; do
    rm -f f* g*
    echo -n old >f
    echo -n keep >g
    run --separate-stderr zunk -xvf t.zunk $opt
    [ "$status" -eq 2 ]
    [ "$output" = "f
Renaming \`f' to \`f$suffix'
g
Renaming \`g' to \`g$suffix'
Renaming \`g$suffix' back to \`g'" ] || { echo "$opt: $output"; false; }
    [ "$stderr" = "zunk: g: Cannot hard link to \`missing': No such file or directory
zunk: Exiting with failure status due to previous errors" ]
    [ "$(cat f) $(cat f$suffix) $(cat g)" = "new old keep" ]
    [ ! -e g$suffix ]
  done <<EOF
--backup ~
--backup=numbered .~1~
--suffix=.bak .bak
EOF
}

@test "a backup that cannot be made passes the member over, with the reason" {
  mkar t.zunk <<EOF
    member(b"f", b"new", mtime=$T1),
    member(b"g", b"next", mtime=$T1),
EOF
  echo -n old >f
  mkdir f~
  touch f~/x
  run --separate-stderr zunk -xf t.zunk --backup
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: f: Cannot rename to \`f~': Is a directory
zunk: f: Was unable to backup this file: Is a directory
zunk: Exiting with failure status due to previous errors" ]
  [ "$(cat f) $(cat g)" = "old next" ]
  [ -e f~/x ]
}

@test "a continuation member is reported and passed over; the next one is extracted" {
  mkar t.zunk <<EOF
    yax_header(b"cont", size=600, typeflag=b"M") + data(b"c" * 600),
    member(b"next", b"ok", mtime=$T1),
EOF
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: cont: Cannot extract -- file is continued from another volume
zunk: Exiting with failure status due to previous errors" ]
  [ ! -e cont ]
  [ "$(cat next)" = ok ]
}

@test "a fatal end of the archive still applies the delayed attributes and links" {
  python3 - <<EOF
import sys
sys.path.insert(0, "$FIXTURES")
from mkarchive import *
blocks = [directory(b"d/", mode=0o555, mtime=$T1),
          symlink(b"d/l", b"/nowhere"),
          header(b"d/big", size=5000, mtime=$T1) + data(b"x" * 600)]
open("t.zunk", "wb").write(b"".join(blocks))
EOF
  run --separate-stderr zunk -xpf t.zunk --no-same-owner
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Unexpected EOF in archive
zunk: Unexpected EOF in archive
zunk: Error is not recoverable: exiting now" ]
  [ "$(readlink d/l)" = /nowhere ]
  [ "$(mode d) $(mtime d)" = "555 $T1" ]
  chmod u+w d
}

@test "a member whose name strips away entirely is passed over" {
  mkdir w && cd w
  mkar t.zunk <<EOF
    member(b"top", b"gone", mtime=$T1),
    member(b"a/kept", b"here", mtime=$T1),
EOF
  run --separate-stderr zunk -xf t.zunk --strip-components=1
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(ls)" = "kept
t.zunk" ]
}

@test "creating calls that still fail after the retry rule are reported by call" {
  mkar t.zunk <<EOF2
    directory(b"file/d/"),
    member(b"file/f", b"x"),
    symlink(b"file/s", b"target"),
    hardlink(b"file/h", b"ok"),
    fifo(b"file/p"),
    member(b"ok", b"made", mtime=$T1),
EOF2
  echo -n plain >file
  echo -n x >ok
  run --separate-stderr zunk -xf t.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: file/d: Cannot mkdir: Not a directory
zunk: file/f: Cannot open: Not a directory
zunk: file/s: Cannot create symlink to \`target': Not a directory
zunk: file/h: Cannot hard link to \`ok': Not a directory
zunk: file/p: Cannot mkfifo: Not a directory
zunk: Exiting with failure status due to previous errors" ]
  [ "$(cat file) $(cat ok)" = "plain made" ]
}

@test "-w asks before each member and extracts only what is confirmed" {
  mkar t.zunk <<EOF2
    member(b"yes", b"1", mtime=$T1),
    member(b"no", b"2", mtime=$T1),
EOF2
  run --separate-stderr zunk -xwf t.zunk <<<$'y\nn'
  [ "$status" -eq 0 ]
  [ "$output" = "extract \`yes'?extract \`no'?" ]
  [ "$(cat yes)" = 1 ]
  [ ! -e no ]
}

@test "a volume label is passed over and removes nothing, even with -U" {
  mkar t.zunk <<EOF2
    yax_header(b"label", typeflag=b"V", mtime=$T1),
    member(b"f", b"x", mtime=$T1),
EOF2
  echo -n mine >label
  run --separate-stderr zunk -xUf t.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(cat label) $(cat f)" = "mine x" ]
}

@test "--to-command feeds each regular member to a shell command with its description" {
  printf 'hello' > f
  printf 'world!' > g
  ln -s f l
  zunk -cf a.zunk f g l
  run --separate-stderr zunk -xf a.zunk --to-command='printf "%s:%s:%s:" "$ZUNK_FILENAME" "$ZUNK_SIZE" "$ZUNK_FILETYPE"; cat; echo'
  [ "$status" -eq 0 ]
  [ "$output" = "f:5:f:hello
g:6:f:world!" ]

  run --separate-stderr zunk -xf a.zunk --to-command='cat >/dev/null; exit 3'
  [ "$status" -eq 2 ]
  [[ "$stderr" == "zunk: "*": Child returned status 3"* ]]
  run --separate-stderr zunk -xf a.zunk --to-command='cat >/dev/null; exit 3' --ignore-command-error
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

@test "--to-command: ZUNK_MODE is the whole mode, file type included, in every format" {
  printf 'hi' >f
  chmod 644 f
  local format
  for format in v7 ustar posix yax; do
    zunk -H $format -cf m.zunk f
    run --separate-stderr zunk -xf m.zunk --to-command='cat >/dev/null; echo "$ZUNK_MODE"'
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$output" = 0100644 ] || { echo "for $format: $output"; return 1; }
  done
}

@test "a command child that cannot run speaks under the program's name" {
  # A name longer than one environment string may be keeps the shell from starting.
  mkpy '
open("ln.zunk", "wb").write(m.archive([m.long_record(b"L", b"n" * 140000), m.member(b"n")]))'
  local n
  n=$(head -c 140000 /dev/zero | tr '\0' n)
  run --separate-stderr zunk -xf ln.zunk --to-command=cat
  [ "$status" -eq 2 ]
  [ "${#stderr_lines[@]}" -eq 4 ]
  [ "${stderr_lines[0]}" = "zunk: $n: Cannot exec: Argument list too long" ]
  [ "${stderr_lines[1]}" = "zunk: Error is not recoverable: exiting now" ]
  [[ "${stderr_lines[2]}" =~ ^"zunk: "[0-9]+": Child returned status 2"$ ]]
  [ "${stderr_lines[3]}" = "zunk: Exiting with failure status due to previous errors" ]
}

@test "--to-command: only regular members reach it, the disk is left alone, a command that stops reading costs only its member" {
  mkar t.zunk <<EOF
    member(b"big", b"a" * 300000, mtime=$T1),
    directory(b"d/", mtime=$T1),
    symlink(b"l", b"s"),
    fifo(b"p"),
    member(b"s", b"small\n", mtime=$T1),
EOF
  mkdir w && cd w
  mkdir d
  echo -n mine >s
  # The command leaves "big" unread: the write fails silently and the rest of
  # that member's data is passed over, so "s" still arrives whole.
  run --separate-stderr zunk -xUf ../t.zunk --to-command='[ "$ZUNK_FILENAME" = big ] || cat'
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = small ]
  [ "$(ls -A) $(cat s) $(ls -A d)" = "d
s mine " ]

  run --separate-stderr zunk -xf ../t.zunk --to-command='kill -9 $$'
  [ "$status" -eq 0 ]
  [[ "$stderr" =~ ^"zunk: "[0-9]+": Child terminated on signal 9"$'\n'"zunk: "[0-9]+": Child terminated on signal 9"$ ]]
}

@test "a checkpoint command holds no end of a --to-command pipe" {
  head -c 3000 /dev/urandom >f
  zunk -cf a.zunk -b 1 f
  # The checkpoint comes while f is being fed to its command and leaves a
  # process behind that outlives the limit: the command must still see the
  # end of its input when f has been fed.
  run --separate-stderr timeout 3 "$ZUNK" -xf a.zunk -b 1 --to-command='cat >/dev/null' \
    --checkpoint=2 --checkpoint-action='exec=sleep 5 <&- >&- 2>&- &'
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

# The -C directories in force while a link and a read-only directory were
# extracted, then a member under another -C, absolute or relative.
delayed_work_stays_in_its_directory() {
  umask 022
  mkdir src t1 t2 r1 r2 s u1 u2 v1 v2
  ln -s ../elsewhere src/l
  echo Y >src/y
  mkdir s/x u2/x v2/x
  echo F >s/x/f
  echo Y >s/y
  chmod 555 s/x
  touch -d @1234567890 s/x
  zunk -cf a.zunk -C src l y
  zunk -cf b.zunk -C s x y
  chmod 700 u2/x v2/x
  touch -d @1000000000 u2/x v2/x
  hand_over "$1"
  local args
  for args in "t1 $PWD/t2" "r1 ../r2"; do
    set -- "$1" $args
    run --separate-stderr "$1" -xf a.zunk -C "$2" l -C "$3" y
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$(kind "$2/l") $(readlink "$2/l")" = "symbolic link ../elsewhere" ]
  done
  for args in "u1 $PWD/u2" "v1 ../v2"; do
    set -- "$1" $args
    run --separate-stderr "$1" -xf b.zunk -C "$2" x -C "$3" y
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$(mode "$2/x") $(mtime "$2/x")" = "555 1234567890" ]
    [ "$(cat "$2/x/f")" = F ]
    [ "$(stat -c '%a %Y' "${3#../}/x")" = "700 1000000000" ]
  done
  chmod -R u+w .
}

@test "delayed links and directory attributes are applied in the -C directory they were recorded in" {
  as_both delayed_work_stays_in_its_directory
}

@test "--overwrite replaces a FIFO or a device by the regular member, never writing into it" {
  mkar fifo.zunk <<EOF
    fifo(b"p", mtime=$T1),
    member(b"p", b"DATA\n", mtime=$T1),
    member(b"q", b"Q\n", mtime=$T1),
EOF
  mkar device.zunk <<EOF
    device(b"p", b"3", 1, 3, mtime=$T1),
    member(b"p", b"DATA\n", mtime=$T1),
    member(b"q", b"Q\n", mtime=$T1),
EOF
  mkar fifo-on-disk.zunk <<EOF
    member(b"p", b"DATA\n", mtime=$T1),
    member(b"q", b"Q\n", mtime=$T1),
EOF
  # A node made by the member before it, then a FIFO that was on disk already.
  # Only the superuser makes the device. The timeout only stops a run that
  # would hang.
  local ar
  for ar in fifo device fifo-on-disk; do
    [ $ar != device ] || [ "$(id -u)" -eq 0 ] || continue
    rm -f p q
    if [ $ar = fifo-on-disk ]; then mkfifo p; fi
    run --separate-stderr timeout 60 "$ZUNK" -x --overwrite -f $ar.zunk
    [ "$status" -eq 0 ] || { echo "$ar: $status"; false; }
    [ "$stderr" = "" ]
    [ "$(kind p) $(cat p) $(cat q)" = "regular file DATA Q" ]
  done
  # A regular file, or a link to one, is still written in place.
  ino=$(inode p)
  ln -s p l
  mkar l.zunk <<EOF
    member(b"l", b"VIA\n", mtime=$T1),
EOF
  run --separate-stderr zunk -x --overwrite -f l.zunk
  [ "$status" -eq 0 ]
  [ "$(kind l) $(inode p) $(cat p)" = "symbolic link $ino VIA" ]
}

@test "file times are restored to the nanosecond: a posix member compares equal and counts as the same age" {
  echo x >g
  touch -m -d @1234567890.123456789 g
  zunk -c --format=posix -f p.zunk g
  mkdir out
  zunk -xf p.zunk -C out
  [ "$(stat -c %.9Y out/g)" = 1234567890.123456789 ]
  run --separate-stderr zunk -df p.zunk -C out
  [ "$status" -eq 0 ]
  [ "$output$stderr" = "" ]
  run --separate-stderr zunk -xvf p.zunk -C out --keep-newer-files
  [ "$status" -eq 0 ]
  [ "$output" = g ]
  [ "$stderr" = "zunk: Current \`g' is newer or same age" ]
}

@test "--atime-preserve puts back the access time and leaves the modification time alone, to the nanosecond" {
  echo x >h
  touch -a -d @1000000000.123456789 h
  touch -m -d @1100000000.987654321 h
  run --separate-stderr zunk -cf h.zunk --atime-preserve h
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(stat -c '%.9X %.9Y' h)" = "1000000000.123456789 1100000000.987654321" ]
  touch -a -d @1000000000.123456789 h
  touch -m -d @1100000000.987654321 h
  run --separate-stderr zunk -df h.zunk --atime-preserve
  [ "$status" -eq 0 ]
  [ "$output$stderr" = "" ]
  [ "$(stat -c '%.9X %.9Y' h)" = "1000000000.123456789 1100000000.987654321" ]
}

@test "-U with a member for the working directory uses it; --recursive-unlink empties it first" {
  mkdir s o
  echo a >s/a
  zunk -cf d.zunk -C s .
  run --separate-stderr zunk -xUf d.zunk -C o
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(cat o/a)" = a ]
  echo extra >o/extra
  run --separate-stderr zunk -xf d.zunk -C o --recursive-unlink
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(ls -A o) $(cat o/a)" = "a a" ]
}

@test "a -C naming the working directory adds nothing and leaks nothing" {
  echo X >x
  zunk -cf x.zunk x
  local c
  for c in . ./ .//./; do
    for order in "" --same-order; do
      rm x
      # The leak check counts only on the sanitizer build.
      run --separate-stderr env ASAN_OPTIONS=detect_leaks=1 "$ZUNK" -xf x.zunk $order -C "$c" x
      [ "$status" -eq 0 ] || { echo "-C $c $order: $status"; false; }
      [ "$stderr" = "" ]
      [ "$(cat x)" = X ]
    done
  done
}

@test "commands started by an extraction get the user's umask back" {
  echo data >f
  zunk -cf e.zunk f
  mkdir o
  umask 022
  # -p restores modes exactly, which it does by clearing the mask for the run.
  run --separate-stderr zunk -xpf e.zunk -C o --to-command='umask; cat > "$ZUNK_FILENAME.out"'
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = 0022 ]
  [ "$(mode o/f.out) $(cat o/f.out)" = "644 data" ]
  run --separate-stderr zunk -xpf e.zunk -C o --checkpoint=1 --checkpoint-action='exec=umask'
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = 0022 ]
}

@test "a -C that cannot be entered is named as given" {
  echo X >x
  zunk -cf x.zunk x
  run --separate-stderr zunk -xf x.zunk -C ./nodir
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: ./nodir: Cannot chdir: No such file or directory
zunk: Error is not recoverable: exiting now" ]
}

# A link t/x to t/real, and later in the archive (appended with -r, or a
# second archive read with -i) a directory t/x.
directory_replaces_a_link_of_this_run() {
  umask 022
  mkdir -p t/real
  echo REAL >t/real/a
  chmod 700 t/real
  ln -s real t/x
  zunk -cf a.zunk t
  cp a.zunk first.zunk
  rm t/x
  mkdir t/x
  echo NEW >t/x/a
  chmod 751 t/x
  zunk -rf a.zunk t/x
  zunk -cf second.zunk t/x
  cat first.zunk second.zunk >two.zunk
  # A link that was there before the run is the user's, and is followed.
  mkdir -p o3/t/mine
  ln -s mine o3/t/x
  mkdir o1 o2
  hand_over "$1"
  local args
  for args in "-xf a.zunk o1" "-xif two.zunk o2"; do
    set -- "$1" $args
    run --separate-stderr "$1" $2 "$3" -C "$4"
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$(cat "$4/t/real/a") $(cat "$4/t/x/a")" = "REAL NEW" ]
    [ "$(kind "$4/t/x") $(mode "$4/t/x") $(mode "$4/t/real")" = "directory 751 700" ]
  done
  run --separate-stderr "$1" -xf second.zunk -C o3
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(kind o3/t/x) $(cat o3/t/mine/a)" = "symbolic link NEW" ]
}

@test "a directory member replaces a symbolic link this extraction made, never writing through it" {
  as_both directory_replaces_a_link_of_this_run
}

# Members for t/x/n and t/d/l/m/n of one kind ($1), written as fixture calls.
member_of_kind() {
  local n
  for n in t/x/n t/d/l/m/n; do
    case $1 in
      file) echo "member(b\"$n\", b\"NEW\\n\", mtime=$T1)," ;;
      dir) echo "directory(b\"$n/\", mode=0o750, mtime=$T1)," ;;
      hardlink) echo "hardlink(b\"$n\", b\"t/real/a\", mtime=$T1)," ;;
      symlink) echo "symlink(b\"$n\", b\"a\", mtime=$T1)," ;;
      fifo) echo "fifo(b\"$n\", mtime=$T1)," ;;
    esac
  done
}

# Fixture calls for t/real holding a, a link t/x to it, and a link t/d/l to
# the directory t/d/r.
links_to_real() {
  cat <<EOF
    directory(b"t/", mode=0o755, mtime=$T1),
    directory(b"t/real/", mode=0o700, mtime=$T1),
    member(b"t/real/a", b"REAL\n", mtime=$T1),
    symlink(b"t/x", b"real", mtime=$T1),
    directory(b"t/d/", mode=0o755, mtime=$T1),
    directory(b"t/d/r/", mode=0o755, mtime=$T1),
    symlink(b"t/d/l", b"r", mtime=$T1),
EOF
}

tree() { (cd "$1" && find t -printf '%p %y %m\n' | sort | tr '\n' ' '); }

members_below_links_of_this_run() {
  umask 022
  links_to_real | mkar first.zunk
  local kind opt y
  for kind in file dir hardlink symlink fifo; do
    mkar $kind.zunk <<<"$(member_of_kind $kind)"
    { links_to_real; member_of_kind $kind; } | mkar one-$kind.zunk
    cat first.zunk $kind.zunk >two-$kind.zunk
    mkdir -p p-$kind/t/real p-$kind/t/d/r
    echo MINE >p-$kind/t/real/a
    ln -s real p-$kind/t/x
    ln -s r p-$kind/t/d/l
  done
  hand_over "$1"
  for kind in file dir hardlink symlink fifo; do
    case $kind in
      file | hardlink) y="f 644" ;;
      dir) y="d 750" ;;
      symlink) y="l 777" ;;
      fifo) y="p 644" ;;
    esac
    for opt in --overwrite-dir --overwrite --unlink-first --keep-newer-files; do
      for run in "-xf one-$kind.zunk" "-xif two-$kind.zunk"; do
        rm -rf o
        mkdir o
        hand_over "$1"
        run --separate-stderr "$1" $run $opt -C o
        [ "$status" -eq 0 ]
        [ "$stderr" = "" ]
        [ "$(tree o)" = "t d 755 t/d d 755 t/d/l d 755 t/d/l/m d 755 t/d/l/m/n $y t/d/r d 755 t/real d 700 t/real/a f 644 t/x d 755 t/x/n $y " ]
        [ "$(cat o/t/real/a)" = REAL ]
      done
    done
    case $kind in
      file) [ "$(cat o/t/x/n o/t/d/l/m/n)" = "NEW
NEW" ] ;;
      hardlink) [ "$(inode o/t/x/n o/t/d/l/m/n | sort -u)" = "$(inode o/t/real/a)" ] ;;
      symlink) [ "$(readlink o/t/x/n o/t/d/l/m/n)" = "a
a" ] ;;
    esac
    # Links that were there before the run are the user's, and are followed.
    run --separate-stderr "$1" -xf $kind.zunk -C p-$kind
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$(cd p-$kind/t && kind x d/l real/n d/r/m/n | paste -sd,)" = \
      "symbolic link,symbolic link,$(kind o/t/x/n),$(kind o/t/x/n)" ]
  done
}

@test "no member is written through a symbolic link this extraction made on its way" {
  as_both members_below_links_of_this_run
}

keep_old_files_refuses_members_below_links_of_this_run() {
  umask 022
  local kind
  {
    links_to_real
    for kind in file dir hardlink symlink fifo; do
      member_of_kind $kind | sed "s|/n\\(/*\\)\"|/$kind\\1\"|"
    done
  } | mkar k.zunk
  mkdir o
  hand_over "$1"
  run --separate-stderr "$1" -xkf k.zunk -C o
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: t/x/file: Cannot extract -- \`t/x' is a symbolic link this extraction made
zunk: t/d/l/m/file: Cannot extract -- \`t/d/l' is a symbolic link this extraction made
zunk: t/x/dir: Cannot extract -- \`t/x' is a symbolic link this extraction made
zunk: t/d/l/m/dir: Cannot extract -- \`t/d/l' is a symbolic link this extraction made
zunk: t/x/hardlink: Cannot extract -- \`t/x' is a symbolic link this extraction made
zunk: t/d/l/m/hardlink: Cannot extract -- \`t/d/l' is a symbolic link this extraction made
zunk: t/x/symlink: Cannot extract -- \`t/x' is a symbolic link this extraction made
zunk: t/d/l/m/symlink: Cannot extract -- \`t/d/l' is a symbolic link this extraction made
zunk: t/x/fifo: Cannot extract -- \`t/x' is a symbolic link this extraction made
zunk: t/d/l/m/fifo: Cannot extract -- \`t/d/l' is a symbolic link this extraction made
zunk: Exiting with failure status due to previous errors" ]
  [ "$(tree o)" = "t d 755 t/d d 755 t/d/l l 777 t/d/r d 755 t/real d 700 t/real/a f 644 t/x l 777 " ]
  [ "$(cat o/t/real/a)" = REAL ]
}

@test "under -k a member below a symbolic link this extraction made is refused, and the link kept" {
  as_both keep_old_files_refuses_members_below_links_of_this_run
}

overwrite_replaces_a_link_of_this_run() {
  umask 022
  mkar o.zunk <<EOF
    directory(b"t/", mode=0o755, mtime=$T1),
    member(b"t/a", b"REAL\n", mtime=$T1),
    symlink(b"t/x", b"a", mtime=$T1),
    member(b"t/x", b"NEW\n", mtime=$T1),
EOF
  mkdir o
  hand_over "$1"
  run --separate-stderr "$1" -xf o.zunk --overwrite -C o
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(tree o)$(cat o/t/a o/t/x | tr '\n' ' ')" = "t d 755 t/a f 644 t/x f 644 REAL NEW " ]
}

@test "--overwrite replaces a symbolic link this extraction made, never writing into its target" {
  as_both overwrite_replaces_a_link_of_this_run
}

# Directories d/l (read-only, holding a link to an absolute target) and d/z;
# their entries are kept for the end, and the link comes after d/z.
placeholder_directory_waits_for_its_link() {
  umask 022
  mkar t.zunk <<EOF
    directory(b"d/", mode=0o755, mtime=$T1),
    directory(b"d/l/", mode=0o555, mtime=$T2),
    directory(b"d/z/", mode=0o755, mtime=$T3),
    symlink(b"d/l/s", b"/x"),
EOF
  mkdir -p src/d/l src/d/z
  ln -s ../x src/d/l/s
  touch -d @1600000000 src/d/l src/d/z src/d
  zunk -g snap -C src -cf g.zunk d
  mkdir o1 o2
  hand_over "$1"
  run --separate-stderr "$1" -xf t.zunk -C o1 --delay-directory-restore
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(readlink o1/d/l/s) $(mode o1/d/l) $(mtime o1/d/l) $(mtime o1/d/z)" = "/x 555 $T2 $T3" ]
  run --separate-stderr "$1" -x -G -f g.zunk -C o2
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(readlink o2/d/l/s) $(mtime o2/d/l o2/d/z o2/d)" = "../x 1600000000
1600000000
1600000000" ]
  chmod -R u+w .
}

@test "a directory holding a placeholder gets its attributes after the link, wherever its entry is" {
  as_both placeholder_directory_waits_for_its_link
}

@test "as a user, an existing read-only directory is opened for the run and gets its archived mode back" {
  user_dir
  cd "$USER_DIR"
  umask 022
  # A level with a read-only directory, then one where a file in it changed,
  # one was added and one removed.
  mkdir -p d/ro
  echo old >d/ro/c
  echo gone >d/ro/x
  chmod 555 d/ro
  touch -d 2020-01-01 d/ro/c d/ro/x d/ro d
  zunk -g snap -cf l0.zunk d
  chmod 755 d/ro
  echo new >d/ro/c
  rm d/ro/x
  echo b >d/ro/n
  chmod 555 d/ro
  zunk -g snap -cf l1.zunk d
  mkdir o
  chown -R $NOBODY:$NOBODY .
  local l
  for l in 0 1; do
    run --separate-stderr zunk_as_user -x -G -f l$l.zunk -C o
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
  done
  [ "$(ls o/d/ro | tr '\n' ' ')$(cat o/d/ro/c) $(mode o/d/ro)" = "c n new 555" ]
  # The same without levels: a member inside replaces a file of its own.
  mkdir -p p/d/ro
  echo mine >p/d/ro/c
  chmod 555 p/d/ro
  chown -R $NOBODY:$NOBODY p
  run --separate-stderr zunk_as_user -xf l0.zunk -C p
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(cat p/d/ro/c) $(mode p/d/ro)" = "old 555" ]
}

@test "commands started during a run get no descriptor of the archive" {
  echo data >f
  zunk -cf a.zunk f
  # Each command lists where its open descriptors lead.
  run --separate-stderr zunk -xf a.zunk --to-command='cat >/dev/null; for d in /proc/$$/fd/*; do readlink "$d"; done; true'
  [ "$status" -eq 0 ]
  [[ "$output" != *a.zunk* ]]
  run --separate-stderr zunk -tf a.zunk --checkpoint=1 \
    --checkpoint-action='exec=sh -c "for d in /proc/\$\$/fd/*; do readlink \$d; done; true"'
  [ "$status" -eq 0 ]
  [[ "$output" != *a.zunk* ]]
  [[ "$output" == *f* ]]
  run --separate-stderr zunk -cf b.zunk f --checkpoint=1 \
    --checkpoint-action='exec=sh -c "for d in /proc/\$\$/fd/*; do readlink \$d; done; true"'
  [ "$status" -eq 0 ]
  [[ "$output" != *b.zunk* ]]
}
