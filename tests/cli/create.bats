#!/usr/bin/env bats
# Creating archives: the header bytes of every writable format, long names and links, the
# kinds of files, owners, the end of the archive, and what the driver leaves out.

load common

# Prints one line per member header of archive $1: the fields named in the other arguments,
# separated by "|". A field shows its bytes up to its trailing NULs, then "\0" when there were
# any; other unprintable bytes appear as \xHH. Data blocks are skipped by the size field; the
# walk stops at the first zero block. A header whose checksum is wrong prints BADSUM instead.
hdr() {
  python3 - "$@" <<'EOF'
import sys
FIELDS = {
    "name": (0, 100), "mode": (100, 8), "uid": (108, 8), "gid": (116, 8), "size": (124, 12),
    "mtime": (136, 12), "chksum": (148, 8), "type": (156, 1), "link": (157, 100),
    "magic": (257, 6), "version": (263, 2), "uname": (265, 32), "gname": (297, 32),
    "devmajor": (329, 8), "devminor": (337, 8), "prefix": (345, 155), "atime": (345, 12),
    "ctime": (357, 12),
}
def show(raw):
    stripped = raw.rstrip(b"\0")
    out = "".join(chr(c) if 32 <= c < 127 and c != 92 else "\\x%02x" % c for c in stripped)
    return out + ("\\0" if len(stripped) < len(raw) else "")
def number(raw):
    if raw[0] in (0x80, 0xff):
        v = int.from_bytes(raw[1:], "big")
        return v - (1 << (8 * (len(raw) - 1))) if raw[0] == 0xff else v
    return int(raw.rstrip(b"\0 ") or b"0", 8)
data = open(sys.argv[1], "rb").read()
pos = 0
while pos + 512 <= len(data):
    block = data[pos:pos + 512]
    if block == bytes(512):
        break
    total = sum(block[:148]) + 8 * 32 + sum(block[156:])
    if int(block[148:155].rstrip(b"\0 "), 8) != total:
        print("BADSUM")
    else:
        print("|".join(show(block[o:o + w]) for o, w in (FIELDS[f] for f in sys.argv[2:])))
    size = number(block[124:136])
    pos += 512 * (1 + (size + 511) // 512)
EOF
}

# Prints the data of member number $2 (counting headers from 0) of archive $1, as escaped text.
member_data() {
  python3 - "$@" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
want = int(sys.argv[2])
pos = i = 0
while True:
    block = data[pos:pos + 512]
    size = int(block[124:136].rstrip(b"\0 ") or b"0", 8)
    if i == want:
        raw = data[pos + 512:pos + 512 + size]
        print("".join(chr(c) if 32 <= c < 127 and c != 92 else "\\x%02x" % c for c in raw))
        break
    pos += 512 * (1 + (size + 511) // 512)
    i += 1
EOF
}

# Prints the archive's length and the offset of the zero blocks that end it.
extent() {
  python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
print(len(d), -(-len(d.rstrip(b"\0")) // 512) * 512)' "$1"
}

# A name of $1 copies of the letter $2.
repeat() { printf "%${1}s" "" | tr " " "$2"; }

setup_file_tree() {
  printf 'hello\n' >a
  touch -d @1000000000 a
}

@test "each format writes its own header fields for a regular file" {
  setup_file_tree
  while read -r format line; do
    run zunk --format="$format" --owner=0 --group=0 -cf "$format.zunk" a
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    run hdr "$format.zunk" name mode uid gid size mtime type magic version uname gname devmajor devminor
    # posix puts its extended header (atime and ctime) first: the member's header is the last.
    [ "${lines[${#lines[@]} - 1]}" = "$line" ]
    [ "${#lines[@]}" -eq "$([ "$format" = posix ] && echo 2 || echo 1)" ]
  done <<'EOF'
v7 a\0|0000644\0|0000000\0|0000000\0|00000000006\0|07346545000\0|\0|\0|\0|\0|\0|0000000\0|0000000\0
ustar a\0|0000644\0|0000000\0|0000000\0|00000000006\0|07346545000\0|0|ustar\0|00|root\0|root\0|0000000\0|0000000\0
posix a\0|0000644\0|0000000\0|0000000\0|00000000006\0|07346545000\0|0|ustar\0|00|root\0|root\0|0000000\0|0000000\0
yax a\0|0000644\0|0000000\0|0000000\0|00000000006\0|07346545000\0|0|ustar | \0|root\0|root\0|\0|\0
oldyax a\0|0100644\0|0000000\0|0000000\0|00000000006\0|07346545000\0|0|ustar | \0|root\0|root\0|\0|\0
EOF
}

@test "the data follows the header, padded with zeros to a whole block" {
  setup_file_tree
  zunk -cf a.zunk a
  run member_data a.zunk 0
  [ "$output" = 'hello\x0a' ]
  run python3 -c 'import sys; d = open("a.zunk", "rb").read(); print(d[1024 - 506:1024] == bytes(506))'
  [ "$output" = True ]
}

@test "the archive ends with zero blocks and is padded to a whole record" {
  setup_file_tree
  zunk -cf a.zunk a
  run extent a.zunk
  [ "$output" = "10240 1024" ]
  # An empty file's header fills the first record of one block; the zero block ends the
  # second record and a whole record of zeros follows.
  : >empty
  zunk -b 1 -cf b1.zunk empty
  run extent b1.zunk
  [ "$output" = "1536 512" ]
  zunk -b 2 -cf b2.zunk empty
  run extent b2.zunk
  [ "$output" = "2048 512" ]
}

@test "--owner, --group and --numeric-owner set the owner fields" {
  setup_file_tree
  zunk --owner=1234 --group=5678 --numeric-owner -cf n.zunk a
  run hdr n.zunk uid gid uname gname
  [ "$output" = '0002322\0|0013056\0|\0|\0' ]
  zunk --format=ustar --owner=0 --group=0 -cf r.zunk a
  run hdr r.zunk uid gid uname gname
  [ "$output" = '0000000\0|0000000\0|root\0|root\0' ]
}

@test "an id beyond the octal field is base-256 in yax and refused in ustar" {
  setup_file_tree
  zunk --owner=2097152 --numeric-owner -cf y.zunk a
  run hdr y.zunk uid
  [ "$output" = '\x80\x00\x00\x00\x00 \0' ]
  run zunk --format=ustar --owner=2097152 -cf u.zunk a
  [ "$status" -eq 2 ]
  [ "${lines[0]}" = "zunk: value 2097152 out of uid_t range 0..2097151" ]
  run hdr u.zunk name
  [ "$output" = "" ]
}

@test "in posix the archiver's own headers give 0 for a uid or gid beyond the octal field" {
  [ "$(id -u)" -eq 0 ] || skip "only root can take uid 3000000"
  need setpriv
  # A directory that the other user can reach, holding its own copy of the program.
  local d
  d=$(mktemp -d "${TMPDIR:-/tmp}/zunk-ids.XXXXXX")
  chmod 1777 "$d"
  cp "$ZUNK" "$d/zunk"
  local n=0
  while IFS='|' read -r option types; do
    n=$((n + 1))
    run --separate-stderr setpriv --reuid=3000000 --regid=3000000 --clear-groups \
      sh -c 'cd "$1" && echo x >f && exec "$2" --format=posix $3 -cf p.zunk f' sh "$d" "$d/zunk" "$option"
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    run hdr "$d/p.zunk" type uid gid
    [ "$(echo $output)" = "$types" ]
    mkdir out$n
    zunk -xf "$d/p.zunk" -C out$n
    [ "$(stat -c %u:%g out$n/f)" = 3000000:3000000 ]
  done <<'EOF'
|x|0000000\0|0000000\0 0|0000000\0|0000000\0
--pax-option=comment=hi|g|0000000\0|0000000\0 x|0000000\0|0000000\0 0|0000000\0|0000000\0
EOF
  rm -rf "$d"
}

@test "--mtime replaces the modification time" {
  setup_file_tree
  zunk --mtime=@86400 -cf m.zunk a
  run hdr m.zunk mtime
  [ "$output" = '00000250600\0' ]
}

@test "a name of exactly 100 characters fills the field without a NUL, except in oldyax" {
  name=$(repeat 100 n)
  touch "$name"
  for format in v7 ustar posix yax; do
    zunk --format="$format" -cf "$format.zunk" "$name"
    run hdr "$format.zunk" name type
    [ "${lines[${#lines[@]} - 1]}" = "$name|$( [ $format = v7 ] && echo '\0' || echo 0)" ]
  done
  zunk --format=oldyax -cf oldyax.zunk "$name"
  run hdr oldyax.zunk name type
  [ "${lines[0]}" = '././@LongLink\0|L' ]
  [ "${lines[1]}" = "$(repeat 99 n)\\0|0" ]
}

@test "yax stores a long name in a long-name record before the member" {
  name=$(repeat 101 l)
  printf 'data' >"$name"
  zunk --format=yax --owner=0 --group=0 -cf y.zunk "$name"
  run hdr y.zunk name mode uid gid size mtime type magic version uname gname devmajor
  [ "${lines[0]}" = '././@LongLink\0|0000000\0|0000000\0|0000000\0|00000000146\0|00000000000\0|L|ustar | \0|root\0|root\0|\0' ]
  run hdr y.zunk name size type
  [ "${lines[1]}" = "$(repeat 100 l)|00000000004\\0|0" ]
  run member_data y.zunk 0
  [ "$output" = "${name}\\x00" ]
  run member_data y.zunk 1
  [ "$output" = data ]
}

@test "a long-name record longer than a record is split across records" {
  # Names of 4000 characters need eight data blocks; with two blocks per record the text
  # crosses three record boundaries.
  dir=$(repeat 200 d)
  path=$dir
  for i in $(seq 18); do path=$path/$dir; done
  path=$path/f
  mkdir -p "${path%/f}"
  printf 'x' >"$path"
  zunk -b 2 -cf y.zunk "$path"
  run hdr y.zunk name size
  [ "${lines[0]}" = "././@LongLink\\0|$(printf '%011o' $(( ${#path} + 1 )))\\0" ]
  run member_data y.zunk 0
  [ "$output" = "${path}\\x00" ]
  run member_data y.zunk 1
  [ "$output" = x ]
}

@test "v7 refuses names longer than 100 characters" {
  name=$(repeat 101 v)
  touch "$name" ok
  run zunk --format=v7 -cf v.zunk "$name" ok
  [ "$status" -eq 2 ]
  [ "${lines[0]}" = "zunk: $name: file name is too long (max 99); not dumped" ]
  run hdr v.zunk name
  [ "$output" = 'ok\0' ]
}

@test "ustar splits a long name into prefix and name at a slash" {
  dir=$(repeat 120 p)
  file=$(repeat 79 f)
  mkdir "$dir"
  touch "$dir/$file"
  zunk --format=ustar -cf u.zunk "$dir/$file"
  run hdr u.zunk prefix name
  [ "$output" = "$dir\\0|$file\\0" ]
}

@test "ustar refuses names it cannot split or that exceed 256 characters" {
  mkdir d "$(repeat 150 e)" "$(repeat 150 g)"
  touch "d/$(repeat 154 x)" "$(repeat 150 e)/$(repeat 104 y)" "$(repeat 150 g)/$(repeat 106 z)"
  for name in "d/$(repeat 154 x)" "$(repeat 150 e)/$(repeat 104 y)"; do
    run zunk --format=ustar -cf u.zunk "$name"
    [ "$status" -eq 2 ]
    [ "${lines[0]}" = "zunk: $name: file name is too long (cannot be split); not dumped" ]
  done
  name="$(repeat 150 g)/$(repeat 106 z)"
  run zunk --format=ustar -cf u.zunk "$name"
  [ "$status" -eq 2 ]
  [ "${lines[0]}" = "zunk: $name: file name is too long (max 256); not dumped" ]
  run hdr u.zunk name
  [ "$output" = "" ]
}

@test "symbolic links carry their target and no data" {
  ln -s some/target sl
  zunk -cf s.zunk sl
  run hdr s.zunk name type link size
  [ "$output" = 'sl\0|2|some/target\0|00000000000\0' ]
  # -h archives what the link points to.
  printf 'abc' >t
  ln -s t tl
  zunk -h -cf h.zunk tl
  run hdr h.zunk name type size
  [ "$output" = 'tl\0|0|00000000003\0' ]
}

@test "a link target of 100 bytes needs a long-link record only in oldyax" {
  target=$(repeat 100 t)
  ln -s "$target" sl
  for format in ustar posix yax; do
    zunk --format="$format" -cf "$format.zunk" sl
    run hdr "$format.zunk" name type link
    [ "${lines[${#lines[@]} - 1]}" = "sl\\0|2|$target" ]
  done
  zunk --format=oldyax -cf oldyax.zunk sl
  run hdr oldyax.zunk name type link
  [ "${lines[0]}" = '././@LongLink\0|K|\0' ]
  [ "${lines[1]}" = "sl\\0|2|$(repeat 100 t)" ]
  run member_data oldyax.zunk 0
  [ "$output" = "${target}\\x00" ]
}

@test "a longer link target is a long-link record in yax and refused in v7 and ustar" {
  target=$(repeat 101 t)
  ln -s "$target" sl
  touch ok
  zunk --format=yax -cf y.zunk sl
  run hdr y.zunk name type size
  [ "${lines[0]}" = '././@LongLink\0|K|00000000146\0' ]
  [ "${lines[1]}" = 'sl\0|2|00000000000\0' ]
  run member_data y.zunk 0
  [ "$output" = "${target}\\x00" ]
  for format in v7 ustar; do
    run zunk --format="$format" -cf "$format.zunk" sl ok
    [ "$status" -eq 2 ]
    [ "${lines[0]}" = "zunk: $target: link name is too long; not dumped" ]
    run hdr "$format.zunk" name
    [ "$output" = 'ok\0' ]
  done
}

@test "the second name of a file is a hard link to the first" {
  printf 'shared' >a
  ln a b
  zunk -cf h.zunk a b
  run hdr h.zunk name type link size
  [ "${lines[0]}" = 'a\0|0|\0|00000000006\0' ]
  [ "${lines[1]}" = 'b\0|1|a\0|00000000000\0' ]
  [ "${#lines[@]}" -eq 2 ]
  # --check-links is content when every name was archived.
  run zunk -l -cf h.zunk a b
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  run zunk -l -cf h.zunk a
  [ "$status" -eq 0 ]
  [ "$output" = "zunk: Missing links to \`a'." ]
  # --hard-dereference stores the data under both names.
  zunk --hard-dereference -cf d.zunk a b
  run hdr d.zunk name type size
  [ "${lines[1]}" = 'b\0|0|00000000006\0' ]
}

@test "directories are members of their own, followed by their contents" {
  mkdir -p d/sub
  chmod 755 d
  printf 'x' >d/sub/f
  zunk -cf d.zunk d
  run hdr d.zunk name type size mode
  [ "${lines[0]}" = 'd/\0|5|00000000000\0|0000755\0' ]
  [ "${lines[1]}" = 'd/sub/\0|5|00000000000\0|0000755\0' ]
  [ "${lines[2]}" = 'd/sub/f\0|0|00000000001\0|0000644\0' ]
  # --no-recursion keeps the directory's header only.
  zunk --no-recursion -cf n.zunk d
  run hdr n.zunk name
  [ "$output" = 'd/\0' ]
}

@test "FIFOs and devices are members without data; v7 cannot hold them" {
  mkfifo p
  zunk -cf p.zunk p
  run hdr p.zunk name type size devmajor devminor
  [ "$output" = 'p\0|6|00000000000\0|\0|\0' ]
  run zunk --format=v7 -cf v.zunk p
  [ "$status" -eq 2 ]
  [ "${lines[0]}" = "zunk: p: Unknown file type; file ignored" ]
  run zunk --format=ustar -cf n.zunk /dev/null
  [ "$status" -eq 0 ]
  [ "$output" = "zunk: Removing leading \`/' from member names" ]
  run hdr n.zunk name type size devmajor devminor
  [ "$output" = 'dev/null\0|3|00000000000\0|0000001\0|0000003\0' ]
}

@test "sockets are left out with a warning" {
  python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("s")'
  touch ok
  run zunk -cf s.zunk s ok
  [ "$status" -eq 0 ]
  [ "$output" = "zunk: s: socket ignored" ]
  run hdr s.zunk name
  [ "$output" = 'ok\0' ]
}

@test "the archive itself is not archived" {
  touch a
  run zunk -cf ar.zunk .
  [ "$status" -eq 0 ]
  [ "$output" = "zunk: ./ar.zunk: file is the archive; not dumped" ]
  run hdr ar.zunk name
  [[ "$output" != *ar.zunk* ]]
  [[ "$output" == *'./a\0'* ]]
  run zunk --warning=no-ignore-archive -cf ar.zunk .
  [ "$output" = "" ]
}

@test "names that cannot be examined are errors, or warnings with --ignore-failed-read" {
  touch ok
  run zunk -cf n.zunk nope ok
  [ "$status" -eq 2 ]
  [ "${lines[0]}" = "zunk: nope: Cannot stat: No such file or directory" ]
  [ "${lines[1]}" = "zunk: Exiting with failure status due to previous errors" ]
  run hdr n.zunk name
  [ "$output" = 'ok\0' ]
  run zunk --ignore-failed-read -cf n.zunk nope
  [ "$status" -eq 0 ]
  [ "$output" = "zunk: nope: Warning: Cannot stat: No such file or directory" ]
}

@test "exclusion tags keep the directory's header, its tag, or nothing" {
  mkdir -p top/d
  touch top/d/TAG top/d/other top/keep
  while read -r option expected; do
    zunk "$option" -cf t.zunk top
    run hdr t.zunk name
    [ "$(echo $output | tr -d '\\' | tr ' ' ,)" = "$expected" ]
  done <<'EOF'
--exclude-tag=TAG top/0,top/d/0,top/d/TAG0,top/keep0
--exclude-tag-under=TAG top/0,top/d/0,top/keep0
--exclude-tag-all=TAG top/0,top/keep0
EOF
  run zunk -v --exclude-tag-under=TAG -cf t.zunk top
  [ "${lines[2]}" = "zunk: top/d/: contains a cache directory tag TAG; contents not dumped" ]
  run zunk -v --exclude-tag-all=TAG -cf t.zunk top
  [ "${lines[1]}" = "zunk: top/d/: contains a cache directory tag TAG; directory not dumped" ]
}

@test "a tag name that can only name the directory itself or one above never matches" {
  mkdir -p d/s
  echo f >d/f
  local tag option
  for tag in '' . .. ./ // s/..; do
    for option in --exclude-tag --exclude-tag-under --exclude-tag-all; do
      run timeout 20 "$ZUNK" "$option=$tag" -cf t.zunk d
      [ "$status" -eq 0 ]
      [ "$output" = "" ]
      run zunk -tf t.zunk
      [ "$(echo $output)" = "d/ d/f d/s/" ]
    done
  done
}

@test "cache directories are recognised by their signature" {
  mkdir -p c/cache c/fake
  printf 'Signature: 8a477f597d28d172789f06886806bc55\n# a cache\n' >c/cache/CACHEDIR.TAG
  printf 'Signature: 8a477f597d28d172789f06886806bc5X\n' >c/fake/CACHEDIR.TAG
  touch c/cache/junk c/fake/junk
  while read -r option expected; do
    zunk "$option" -cf c.zunk c
    run hdr c.zunk name
    [ "$(echo $output | tr -d '\\' | tr ' ' '\n' | sort | tr '\n' ,)" = "$expected" ]
  done <<'EOF'
--exclude-caches c/0,c/cache/0,c/cache/CACHEDIR.TAG0,c/fake/0,c/fake/CACHEDIR.TAG0,c/fake/junk0,
--exclude-caches-under c/0,c/cache/0,c/fake/0,c/fake/CACHEDIR.TAG0,c/fake/junk0,
--exclude-caches-all c/0,c/fake/0,c/fake/CACHEDIR.TAG0,c/fake/junk0,
EOF
}

@test "--exclude-vcs leaves out version-control directories and files" {
  mkdir -p w/.git/objects w/src
  touch w/.git/HEAD w/.gitignore w/src/main.c w/.cvsignore
  zunk --exclude-vcs -cf w.zunk w
  run hdr w.zunk name
  [ "$(echo $output | tr -d '\\' | tr ' ' '\n' | sort | tr '\n' ,)" = "w/0,w/src/0,w/src/main.c0," ]
}

@test "-C changes directory between names" {
  mkdir one two
  touch one/x two/y
  zunk -cf c.zunk -C one x -C ../two y
  run hdr c.zunk name
  [ "$(echo $output)" = 'x\0 y\0' ]
}

@test "-w asks before each file" {
  touch a b
  run zunk -cwf w.zunk a b <<<$'n\ny'
  run hdr w.zunk name
  [ "$output" = 'b\0' ]
}

@test "--atime-preserve puts back the access time of files read" {
  printf 'content' >a
  touch -a -d @1000000000 a
  zunk --atime-preserve -cf a.zunk a
  [ "$(stat -c %X a)" = 1000000000 ]
}

@test "a file that shrinks while it is read is padded to its announced size" {
  # sysfs files announce a whole page and deliver a few bytes.
  src=/sys/devices/system/cpu/online
  [ -r "$src" ] || skip "no $src"
  content=$(cat "$src")
  size=$(stat -c %s "$src")
  [ "$size" -gt $(( ${#content} + 1 )) ] || skip "$src does not announce more than it holds"
  left=$(( size - ${#content} - 1 ))
  run zunk -cf s.zunk -C "${src%/*}" online
  [ "$status" -eq 1 ]
  [ "$output" = "zunk: online: File shrank by $left bytes; padding with zeros" ]
  run hdr s.zunk name size
  [ "$output" = "online\\0|$(printf '%011o' "$size")\\0" ]
  run python3 -c '
import sys
d = open("s.zunk", "rb").read()
size = int(sys.argv[1])
body = d[512:512 + size]
print(body.rstrip(b"\0").decode().strip(), d[512 + size:].count(0) == len(d) - 512 - size, sep="\n")' "$size"
  [ "${lines[0]}" = "$content" ]
  [ "${lines[1]}" = True ]
  # --ignore-failed-read keeps the warning and the exit status at 0.
  run zunk --ignore-failed-read -cf s.zunk -C "${src%/*}" online
  [ "$status" -eq 0 ]
  run zunk --warning=no-file-shrank -cf s.zunk -C "${src%/*}" online
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
}

@test "a file that changes while it is read is reported, kept and left with its new times" {
  # With one block per record, the checkpoint command runs while the file's data is copied:
  # after the header and the first data block have gone out.
  changes=("chmod 600 f|zunk: f: file changed as we read it|00000010000"
    "sh -c 'printf x >>f'|zunk: f: file changed as we read it|00000010000"
    "truncate -s 4095 f|zunk: f: File shrank by 1 byte; padding with zeros|00000010000"
    "truncate -s 1000 f|zunk: f: File shrank by 3096 bytes; padding with zeros|00000010000")
  # Whether reading a file here moves its access time at all (not on noatime mounts).
  printf 'x' >probe
  touch -a -d @1000000000 probe
  cat probe >/dev/null
  atime_moves=$([ "$(stat -c %X probe)" != 1000000000 ] && echo 1 || echo 0)
  for row in "${changes[@]}"; do
    IFS='|' read -r change message size <<<"$row"
    rm -f f a.zunk
    head -c 4096 /dev/zero | tr '\0' y >f
    printf 'same' >other
    touch -a -d @1000000000 f
    run zunk -b 1 --remove-files --atime-preserve --checkpoint=2 \
      --checkpoint-action="exec=$change" -cf a.zunk f other
    [ "$status" -eq 1 ]
    [ "$output" = "$message" ]
    # The member keeps the size its header announced; the unchanged file is removed, the
    # changed one stays and its access time is not put back.
    [ -e f ] && [ ! -e other ]
    [ "$atime_moves" -eq 0 ] || [ "$(stat -c %X f)" != 1000000000 ]
    run hdr a.zunk name size
    [ "${lines[0]}" = "f\\0|${size}\\0" ]
    [ "${lines[1]}" = 'other\0|00000000004\0' ]
  done
  # The data actually read is followed by zeros up to the announced size.
  run python3 -c 'd = open("a.zunk", "rb").read(); print(d[512:512 + 4096].count(b"y"), d[512 + 1000:512 + 4096].count(0))'
  [ "$output" = "1000 3096" ]

  # Silenced warnings keep the exit status.
  head -c 4096 /dev/zero >f
  run zunk -b 1 --warning=no-file-changed --checkpoint=2 --checkpoint-action='exec=chmod 644 f' \
    -cf a.zunk f
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
}

@test "verbose create lists each member, and the list reads back" {
  mkdir d
  printf 'abc' >d/f
  ln -s f d/l
  run zunk -cvf v.zunk d
  [ "$status" -eq 0 ]
  [ "$output" = $'d/\nd/f\nd/l' ] || [ "$output" = $'d/\nd/l\nd/f' ]
  run zunk -tf v.zunk
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = d/ ]
  [ "${#lines[@]}" -eq 3 ]
}

@test "a file gone below the top level is a difference; at the top level an error" {
  # With -h a dangling link cannot be examined, as if its file had vanished.
  mkdir d
  ln -s /nonexistent/target d/gone
  run zunk -h -cf d.zunk d
  [ "$status" -eq 1 ]
  [ "$output" = "zunk: d/gone: File removed before we read it" ]
  run zunk -h --warning=no-file-removed -cf d.zunk d
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  run zunk -h -cf d.zunk d/gone
  [ "$status" -eq 2 ]
  [ "${lines[0]}" = "zunk: d/gone: Cannot stat: No such file or directory" ]
}

@test "--exclude-backups leaves out backup and lock files" {
  mkdir d
  touch d/keep d/old~ 'd/#auto#' d/.#lock
  zunk --exclude-backups -cf d.zunk d
  run hdr d.zunk name
  [ "$(echo $output | tr -d '\\' | tr ' ' '\n' | sort | tr '\n' ,)" = "d/0,d/keep0," ]
}

@test "--one-file-system leaves out the contents of mounts below the top level" {
  [ -d /dev/pts ] && [ "$(stat -c %d /dev)" != "$(stat -c %d /dev/pts)" ] ||
    skip "/dev/pts is not a file system of its own"
  run zunk -v --one-file-system -cf dev.zunk /dev
  [[ "$output" == *$'\nzunk: /dev/pts/: file is on a different filesystem; not dumped\n'* ]]
  run hdr dev.zunk name
  [ "$(grep '^dev/pts/' <<<"$output")" = 'dev/pts/\0' ]
  # A top-level name keeps its contents whatever its device.
  [ -n "$(ls -A /dev/pts)" ] || skip "/dev/pts is empty"
  zunk --one-file-system -cf pts.zunk /dev/pts
  run hdr pts.zunk name
  [ "${lines[0]}" = 'dev/pts/\0' ]
  [ "${#lines[@]}" -gt 1 ]
}

@test "--newer-mtime and --newer leave out files older than the date" {
  touch -d @1000000000 old
  touch new
  run zunk -v --newer-mtime=@1500000000 -cf n.zunk old new
  [ "$status" -eq 0 ]
  [[ "$output" == *$'\nzunk: old: file is unchanged; not dumped\n'* ]]
  run hdr n.zunk name
  [ "$output" = 'new\0' ]
  # --newer also looks at the change time, which touch has just set.
  zunk --newer=@1500000000 -cf c.zunk old new
  run hdr c.zunk name
  [ "$(echo $output)" = 'old\0 new\0' ]
  # Directories are always dumped.
  mkdir d
  touch -d @1000000000 d/old d
  zunk --newer-mtime=@1500000000 -cf d.zunk d
  run hdr d.zunk name
  [ "$output" = 'd/\0' ]
}

@test "--mode changes the permission bits and keeps the file type" {
  printf 'x' >f
  chmod 644 f
  mkdir d
  chmod 700 d
  zunk --format=oldyax --mode=go+rX -cf m.zunk f d
  run hdr m.zunk name mode
  [ "${lines[0]}" = 'f\0|0100644\0' ]
  [ "${lines[1]}" = 'd/\0|0040755\0' ]
}

@test "--transform renames members but not what is read" {
  printf 'x' >f
  zunk --transform='s/f/g/' -cf t.zunk f
  run hdr t.zunk name size
  [ "$output" = 'g\0|00000000001\0' ]
}
