#!/usr/bin/env bats
# pax extended headers: listing hand-made archives with member and global records, bad records,
# --pax-option, and the extended headers that --format=posix writes.
load common

# Prints one line per header of archive $1 (data skipped, stopping at a zero block): the fields
# named in the other arguments, separated by "|", each up to its first NUL, unprintable bytes
# as \xHH. The field "data" shows the member's data the same way.
hdr() {
  python3 - "$@" <<'EOF'
import sys
FIELDS = {"name": (0, 100), "mode": (100, 8), "uid": (108, 8), "gid": (116, 8),
          "size": (124, 12), "mtime": (136, 12), "type": (156, 1), "link": (157, 100),
          "uname": (265, 32)}
def show(raw):
    return "".join(chr(c) if 32 <= c < 127 and c != 92 else "\\x%02x" % c for c in raw)
d = open(sys.argv[1], "rb").read()
pos = 0
while pos + 512 <= len(d):
    b = d[pos:pos + 512]
    if b == bytes(512):
        break
    size = int(b[124:136].rstrip(b"\0 ") or b"0", 8)
    out = []
    for f in sys.argv[2:]:
        if f == "data":
            out.append(show(d[pos + 512:pos + 512 + size]))
        else:
            o, w = FIELDS[f]
            out.append(show(b[o:o + w].split(b"\0")[0]))
    print("|".join(out))
    pos += 512 * (1 + (size + 511) // 512)
EOF
}

# A record as the archive holds it: its length counts its own digits.
rec() {
  PYTHONPATH="$FIXTURES" python3 -c 'import sys, mkarchive as m
sys.stdout.write(m.pax_record(sys.argv[1].encode(), sys.argv[2].encode()).decode())' "$1" "$2"
}

repeat() { printf "%${1}s" "" | tr " " "$2"; }

# m.zunk: records that replace what the header fields hold.
make_records() {
  mkpy '
P = b"d" * 60 + b"/" + b"e" * 80
blocks = [
  m.pax_header([(b"path", P), (b"uname", b"u" * 40), (b"gname", b"g\xc3\xa9"),
                (b"mtime", b"1000000000.75"), (b"uid", b"3000000")]),
  m.member(b"short", b"hello", uname=b"x", gname=b"staff"),
  m.pax_header([(b"linkpath", b"t" * 120)]),
  m.symlink(b"sl", b"cut"),
  m.pax_header([(b"size", b"5"), (b"mtime", b"-1.5")]),
  m.header(b"f", size=0) + m.data(b"12345"),
  m.member(b"plain", b"p"),
]
open("m.zunk", "wb").write(m.archive(blocks))'
}

@test "records replace names, link targets, owners, times and sizes" {
  make_records
  long="$(repeat 60 d)/$(repeat 80 e)"
  run --separate-stderr zunk -tvf m.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  u40=$(repeat 40 u)
  # The C locale cannot express the group name: its bytes are kept, and
  # listed quoted, as a member name's would be; the column takes the quoted width.
  [ "${lines[0]}" = "-rw-r--r-- $u40/g\\303\\251 5 2001-09-09 01:46 $long" ]
  [ "${lines[1]}" = "lrw-r--r-- 0/0                                                0 1970-01-01 00:00 sl -> $(repeat 120 t)" ]
  [ "${lines[2]}" = "-rw-r--r-- 0/0                                                5 1969-12-31 23:59 f" ]
  [ "${lines[3]}" = "-rw-r--r-- 0/0                                                1 1970-01-01 00:00 plain" ]
  [ "${#lines[@]}" -eq 4 ]

  # The data of f is found by the size record; the fractions reach the files.
  mkdir out
  zunk -xf m.zunk -C out
  [ "$(cat out/f)" = 12345 ]
  [ "$(stat -c '%.9Y' "out/$long")" = "1000000000.750000000" ]
  [ "$(id -u)" -ne 0 ] || [ "$(stat -c %u "out/$long")" = 3000000 ]
  [ "$(stat -c '%.9Y' out/f)" = "-1.500000000" ]
  [ "$(readlink out/sl)" = "$(repeat 120 t)" ]
}

@test "a size record beyond the archive's data ends the run when the data is missing" {
  mkpy '
blocks = [m.pax_header([(b"size", b"10000000000")]), m.member(b"big", b"abc")]
open("b.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tvf b.zunk
  [ "$status" -eq 2 ]
  [ "$output" = "-rw-r--r-- 0/0     10000000000 1970-01-01 00:00 big" ]
  [ "$stderr" = "zunk: Unexpected EOF in archive
zunk: Error is not recoverable: exiting now" ]
}

@test "a global header applies to later members until the next one replaces it" {
  mkpy '
blocks = [
  m.pax_header([(b"uname", b"gu"), (b"path", b"renamed")], typeflag=b"g",
               name=b"/tmp/GlobalHead.1.1"),
  m.member(b"a", b"x", uname=b"au"),
  m.pax_header([(b"uname", b"own"), (b"path", b"b-own")]),
  m.member(b"b", b"y", uname=b"bu"),
  m.pax_header([(b"gname", b"gg")], typeflag=b"g", name=b"/tmp/GlobalHead.1.2"),
  m.member(b"c", b"z", uname=b"cu"),
]
open("g.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tvf g.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "-rw-r--r-- gu/0              1 1970-01-01 00:00 renamed
-rw-r--r-- own/0             1 1970-01-01 00:00 b-own
-rw-r--r-- cu/gg             1 1970-01-01 00:00 c" ]

  # Members are selected by the names their records give them, a global
  # header's included.
  run --separate-stderr zunk -tf g.zunk a renamed
  [ "$status" -eq 2 ]
  [ "$output" = "renamed" ]
  [ "$stderr" = "zunk: a: Not found in archive
zunk: Exiting with failure status due to previous errors" ]
}

@test "a volume label in a global header is taken at once" {
  mkpy '
blocks = [
  m.pax_header([(b"YAX.volume.label", b"Backup 1")], typeflag=b"g", name=b"/tmp/GlobalHead.1.1",
               mtime=86400),
  m.pax_header([(b"mtime", b"60.5")]),
  m.member(b"a", b"x"),
]
open("v.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tvf v.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "V--------- 0/0               0 1970-01-02 00:00 Backup 1--Volume Header--
-rw-r--r-- 0/0               1 1970-01-01 00:01 a" ]
  run --separate-stderr zunk --test-label -f v.zunk 'Backup 1'
  [ "$status" -eq 0 ]
  run --separate-stderr zunk --test-label -f v.zunk 'Backup 2'
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: Backup 2: Not found in archive
zunk: Exiting with failure status due to previous errors" ]
}

@test "bad records are reported and the member keeps its header's values" {
  # A bad record ends the header's records; a bad value only its own.
  while IFS='|' read -r text name message; do
    mkpy "
blocks = [m.pax_header(b'''$text'''.replace(b'~', b'\\n') + b'12 path=new\\n'), m.member(b'm', b'q')]
open('x.zunk', 'wb').write(m.archive(blocks))"
    run --separate-stderr zunk -tvf x.zunk
    [ "$status" -eq 2 ]
    [ "$output" = "-rw-r--r-- 0/0               1 1970-01-01 00:00 $name" ]
    [ "$stderr" = "zunk: $message
zunk: Exiting with failure status due to previous errors" ]
  done <<'EOF'
99 path=foo~|m|Extended header length 99 is out of range
12path=fooo~|m|Malformed extended header: missing blank after length
12 pathxfoo~|m|Malformed extended header: missing equal sign
12 path=fooX|m|Malformed extended header: missing newline
=|m|Malformed extended header: missing length
14 uid=12345x~|new|Malformed extended header: invalid uid=12345x
21 uid=2147483648000~|new|Extended header uid=2147483648000 is out of range 0..2147483647
15 mtime=1.2.3~|new|Malformed extended header: invalid mtime=1.2.3
EOF
}

@test "unknown keywords are skipped, with a warning unless it is off" {
  mkpy '
blocks = [m.pax_header([(b"nonesuch", b"1"), (b"path", b"p")]), m.member(b"m", b"")]
open("u.zunk", "wb").write(m.archive(blocks))'
  run --separate-stderr zunk -tf u.zunk
  [ "$status" -eq 0 ]
  [ "$output" = "p" ]
  [ "$stderr" = "zunk: Ignoring unknown extended header keyword \`nonesuch'" ]
  run --separate-stderr zunk -tf u.zunk --warning=no-unknown-keyword
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

@test "--pax-option overrides and deletes keywords when reading" {
  make_records
  run --separate-stderr zunk -tf m.zunk --pax-option='delete=path,delete=linkpath'
  [ "$status" -eq 0 ]
  [ "$output" = "short
sl
f
plain" ]
  # A member override wins over records; a global override yields to them.
  run --separate-stderr zunk -tvf m.zunk --pax-option='uname:=o,gname=G,delete=path'
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "-rw-r--r-- o/g\\303\\251       5 2001-09-09 01:46 short" ]
  [ "${lines[3]}" = "-rw-r--r-- o/G               1 1970-01-01 00:00 plain" ]
  # Dates in braces become seconds.
  touch -d @7200 sample
  run --separate-stderr zunk -tvf m.zunk --pax-option='mtime:={./sample},delete=path'
  [ "$stderr" = "" ]
  [ "${lines[3]}" = "-rw-r--r-- 0/0                                                1 1970-01-01 02:00 plain" ]
}

@test "refused --pax-option items stop the run" {
  make_records
  while IFS='|' read -r option message; do
    run --separate-stderr zunk -tf m.zunk --pax-option="$option"
    [ "$status" -eq 2 ]
    [ "$output" = "" ]
    [ "$stderr" = "zunk: $message
Try \`zunk --help' or \`zunk --usage' for more information." ]
  done <<'EOF'
mtime|Keyword mtime is unknown or not yet implemented
uid=1,,size|Keyword size is unknown or not yet implemented
delete=*|Pattern `*' cannot be used
delete=YAX.volume.*|Pattern `YAX.volume.*' cannot be used
YAX.volume.label=x|Keyword YAX.volume.label cannot be overridden
YAX.sparse.size:=1|Keyword YAX.sparse.size cannot be overridden
EOF
  # A bad header time is an error after which the run goes on.
  run --separate-stderr zunk -tf m.zunk --pax-option=exthdr.mtime=1x
  [ "$status" -eq 2 ]
  [ "${#lines[@]}" -eq 4 ]
  [ "$stderr" = "zunk: Time stamp is out of allowed range
zunk: Exiting with failure status due to previous errors" ]
}

# --- Writing ---------------------------------------------------------------------------------

@test "posix writes what the header fields cannot hold into an extended header" {
  L="$(repeat 110 n)"
  mkdir -p "dir/$L"
  printf 'hi' >"dir/$L/f"
  touch -d @1000000000.5 "dir/$L/f"
  zunk --format=posix --owner=3000000 --group=4000000 -cf p.zunk "dir/$L/f" \
    --pax-option='delete=atime,delete=ctime,exthdr.name=%d/H.%f'
  run hdr p.zunk name type uid gid size mtime data
  records="$(rec path "dir/$L/f")
$(rec uid 3000000)
$(rec gid 4000000)
$(rec mtime 1000000000.5)
"
  size=$(printf '%011o' ${#records})
  [ "${lines[0]}" = "$(echo "dir/$L/H.f" | cut -c1-100)|x|0000000|0000000|$size|07346545000|${records//$'\n'/\\x0a}" ]
  [ "${lines[1]}" = "$(echo "dir/$L/f" | cut -c1-100)|0|0000000|0000000|00000000002|07346545000|hi" ]
  [ "${#lines[@]}" -eq 2 ]

  mkdir out
  zunk -xf p.zunk -C out
  [ "$(stat -c '%.9Y %s' "out/dir/$L/f")" = "1000000000.500000000 2" ]
  [ "$(id -u)" -ne 0 ] || [ "$(stat -c '%u %g' "out/dir/$L/f")" = "3000000 4000000" ]
}

@test "the default extended header name, time and records of a member" {
  mkdir sub
  printf 'x' >sub/f
  touch -d @1000000000.25 sub/f
  zunk --format=posix -cf p.zunk sub/f
  run hdr p.zunk name type mtime
  [[ "${lines[0]}" =~ ^sub/PaxHeaders\.[0-9]+/f\|x\|07346545000$ ]]
  [ "${lines[1]}" = "sub/f|0|07346545000" ]
  # atime and ctime are always recorded, after mtime.
  run hdr p.zunk data
  [[ "${lines[0]}" =~ ^23\ mtime=1000000000.25\\x0a[0-9]+\ atime=[0-9.]+\\x0a[0-9]+\ ctime=[0-9.]+\\x0a$ ]]

  # exthdr.mtime fixes the time; a member override goes into every extended header.
  zunk --format=posix -cf q.zunk sub/f --pax-option='exthdr.mtime=77,delete=[ac]time,comment:=c'
  run hdr q.zunk mtime data
  [ "${lines[0]}" = "00000000115|$(rec mtime 1000000000.25)\\x0a$(rec comment c)\\x0a" ]
}

@test "times the octal field cannot hold travel only in records" {
  printf 'x' >late
  touch -d @10000000000.5 late
  printf 'y' >early
  touch -d @-5 early
  run --separate-stderr zunk --format=posix -cf p.zunk late early --owner=0 --group=0 \
    --pax-option='delete=[ac]time'
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  run hdr p.zunk type mtime data
  [ "$output" = "x|00000000000|$(rec mtime 10000000000.5)\\x0a
0|00000000000|x
x|00000000000|$(rec mtime -5)\\x0a
0|00000000000|y" ]
  run --separate-stderr zunk -tvf p.zunk
  [ "$output" = "-rw-r--r-- root/root         1 2286-11-20 17:46 late
-rw-r--r-- root/root         1 1969-12-31 23:59 early" ]
}

@test "a member whose keywords are all deleted gets no extended header" {
  printf 'x' >f
  touch -d @1000000000 f
  zunk -cf p.zunk f --owner=0 --pax-option='delete=atime,delete=ctime,uid:=5'
  run hdr p.zunk name type uid
  [ "$output" = "f|0|0000000" ]
}

@test "global headers from --pax-option" {
  printf 'x' >f
  touch -d @1000000000 f
  TMPDIR=/var/tmp zunk -cf g.zunk f --group=0 --pax-option='comment=hello,delete=[ac]time,uname:=U'
  run hdr g.zunk name type data
  [[ "${lines[0]}" =~ ^/var/tmp/GlobalHead\.[0-9]+\.1\|g\|17\ comment=hello\\x0a11\ uname=U\\x0a$ ]]
  # The member has nothing of its own to record, so it gets no extended header, not even for
  # the member override.
  [ "${lines[1]}" = "f|0|x" ]
  [ "${#lines[@]}" -eq 2 ]
  run --separate-stderr zunk -tvf g.zunk
  [ "$output" = "-rw-r--r-- U/root            1 2001-09-09 01:46 f" ]

  env -u TMPDIR "$ZUNK" -cf h.zunk f --pax-option='k=v,delete=[ac]time'
  run hdr h.zunk name
  [[ "${lines[0]}" =~ ^/tmp/GlobalHead\.[0-9]+\.1$ ]]

  zunk -cf i.zunk f --pax-option='globexthdr.name=G.%n.%f%d,globexthdr.mtime=7,k=v'
  run hdr i.zunk name mtime
  [ "${lines[0]}" = "G.1.|00000000007" ]
}

@test "posix archives read back what was written" {
  L="$(repeat 150 l)"
  mkdir -p tree/sub
  printf 'one' >"tree/$L"
  printf 'two' >tree/sub/$'caf\xe9'
  ln -s "$(repeat 130 t)" tree/longlink
  ln "tree/$L" tree/hard
  touch -d @1234567890.123456789 tree/sub
  zunk --format=posix -cf p.zunk tree
  run --separate-stderr zunk -tf p.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(printf '%s\n' "${lines[@]}" | sort)" = "$(printf '%s\n' tree/ "tree/$L" tree/hard tree/longlink \
    tree/sub/ 'tree/sub/caf\351' | sort)" ]
  # The name that is not ASCII travels as its bytes in the C locale.
  run hdr p.zunk data
  [[ "$output" == *"path=tree/sub/caf\\xe9"* ]]

  mkdir out
  zunk -xf p.zunk -C out
  diff -r --no-dereference tree out/tree
  [ "$(readlink out/tree/longlink)" = "$(repeat 130 t)" ]
  [ "$(stat -c %i "out/tree/$L")" = "$(stat -c %i out/tree/hard)" ]
  [[ "$output" == *"30 mtime=1234567890.123456789\\x0a"* ]]
  # (directory times are set to the microsecond)
  [ "$(stat -c %.6Y out/tree/sub)" = "1234567890.123456" ]
}

@test "names in UTF-8 records are converted into the locale's character set" {
  mkpy '
blocks = [m.pax_header([(b"path", b"caf\xc3\xa9")]), m.member(b"cafe", b"u")]
open("u.zunk", "wb").write(m.archive(blocks))'
  mkdir c utf
  # The C locale cannot express the name: the bytes are used as they are.
  zunk -xf u.zunk -C c
  [ -f c/$'caf\xc3\xa9' ]
  if ! LC_ALL=C.UTF-8 locale charmap 2>/dev/null | grep -q UTF-8; then
    skip "no UTF-8 locale"
  fi
  LC_ALL=C.UTF-8 "$ZUNK" -xf u.zunk -C utf
  [ -f utf/$'caf\xc3\xa9' ]
}

@test "the verbose listing shows the owner ids of uid and gid records" {
  # The header fields cannot hold such ids: they hold 0, the records the ids.
  mkpy 'open("u.zunk", "wb").write(m.archive([
    m.pax_header([(b"uid", b"3000000"), (b"gid", b"3000001")]), m.member(b"f", uid=0, gid=0),
    m.member(b"g", uid=5, gid=6)]))'
  run --separate-stderr zunk -tvf u.zunk
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "-rw-r--r-- 3000000/3000001   0 1970-01-01 00:00 f
-rw-r--r-- 5/6               0 1970-01-01 00:00 g" ]
}

@test "an extended header time from --pax-option that the header field cannot hold is reported" {
  printf x >f
  touch -d @1000000000 f
  while read -r option value; do
    run --separate-stderr zunk -H posix --pax-option="$option=$value,comment=c" -cf t.zunk f
    [ "$status" -eq 2 ]
    [ "$stderr" = "zunk: value $value out of time_t range 0..8589934591
zunk: Exiting with failure status due to previous errors" ] || { echo "$option: $stderr"; false; }
  done <<'EOF2'
exthdr.mtime 99999999999
exthdr.mtime 8589934592
globexthdr.mtime -1
EOF2
  # The largest time the field holds is written as given.
  zunk -H posix --pax-option=exthdr.mtime=8589934591,delete=atime -cf t.zunk f
  [ "$(hdr t.zunk type mtime | head -1)" = "x|77777777777" ]
}
