#!/usr/bin/env bats
# Option decoding: errors, old-style letters, ZUNK_OPTIONS, -T lists, defaults and help.
load common

HINT="Try \`zunk --help' or \`zunk --usage' for more information."
FATAL="zunk: Error is not recoverable: exiting now"

# The fatal errors that only decoding reports.
DECODING_FATAL_RE="Invalid (owner|group|number)|Invalid mode given on option|Unknown quoting style|Unknown signal name|is not supported on this platform|--checkpoint value is not an integer|file list already read|Date sample file not found"

# True when decoding stopped the run: a parser error, a usage error, a keyword
# error or one of its fatal errors, as opposed to what the operation that runs
# afterwards may report.
decoding_failed() {
  [ "$status" -eq 64 ] || [[ "$stderr" == *"$HINT"* ]] ||
    [[ "$stderr" == *"Valid arguments are:"* ]] || [[ "$stderr" =~ $DECODING_FATAL_RE ]]
}

decoding_passed() {
  if decoding_failed; then
    echo "decoding stopped the run (status $status): $stderr"
    return 1
  fi
}

# Runs zunk with the words of $1 (shell syntax) and checks that decoding passed.
expect_accepted() {
  eval "local args=($1)"
  run --separate-stderr zunk "${args[@]}" </dev/null
  if decoding_failed; then
    echo "rejected: $1 (status $status)"
    echo "$stderr"
    return 1
  fi
}

make_fixtures() {
  printf 'a\n' >list
  ln list list.link
  head -c 99 /dev/zero | tr '\0' L >label99
  head -c 81 /dev/zero | tr '\0' L >label81
}

@test "usage, fatal and parser errors: message, ending and status" {
  make_fixtures
  local l99 l81
  l99=$(cat label99) l81=$(cat label81)
  # class|message|arguments: U usage error (hint, status 2), F fatal (status 2),
  # P rejected by the parser (hint, status 64).
  local failures=0 class message words expected
  while IFS='|' read -r class message words; do
    [ -n "$class" ] || continue
    eval "local args=($words)"
    run --separate-stderr zunk "${args[@]}"
    case $class in
      U) expected="zunk: $message"$'\n'"$HINT" want=2 ;;
      F) expected="zunk: $message"$'\n'"$FATAL" want=2 ;;
      P) expected="zunk: $message"$'\n'"$HINT" want=64 ;;
    esac
    if [ "$status" -ne "$want" ] || [ "$stderr" != "$expected" ] || [ -n "$output" ]; then
      echo "for: $words"
      echo "  want $want: $expected"
      echo "  got $status: $stderr"
      failures=$((failures + 1))
    fi
  done <<EOF
U|You may not specify more than one \`-Acdtrux' or \`--test-label' option|-t -x
U|You may not specify more than one \`-Acdtrux' or \`--test-label' option|-c -c -r
U|Conflicting compression options|-t -z -j
U|Conflicting compression options|-t -I gzip -Z
U|Invalid sparse version value|-t --sparse-version=1-0
U|Invalid sparse version value|-t --sparse-version=1.
U|Invalid sparse version value|-t --sparse-version=x
U|Invalid incremental level value|-t --level=1x
U|Invalid incremental level value|-t --level=-1
U|Only one --to-command option allowed|-x --to-command=a --to-command=a
U|More than one threshold date|-c -N /dev/null --newer-mtime=/dev/null a
U|0: Invalid blocking factor|-t -b 0
U|x: Invalid blocking factor|-t -b x
U|2147483648: Invalid blocking factor|-t -b 2147483648
U|20k: Invalid blocking factor|-t --blocking-factor=20k
U|Record size must be a multiple of 512.|-t --record-size=1000
U|x: Invalid record size|-t --record-size=x
F|Invalid value for record_size|-t --record-size=0
F|Invalid value for record_size|-c --record-size=0 a
U|1099511627776: Invalid record size|-t --record-size=1099511627776
U|x: Invalid tape length|-t -L x
U|-1: Invalid number of elements|-t --strip-components=-1
U|star: Invalid archive format|-t -H star
U|Old option \`f' requires an argument.|cf
U|Old option \`b' requires an argument.|tfb a
U|YAX features wanted on incompatible archive format|--format=ustar --label=x -c a
U|YAX features wanted on incompatible archive format|-H v7 -S -c a
U|YAX features wanted on incompatible archive format|-o -g snap -c a
U|--occurrence is meaningless without a file list|-t --occurrence
U|--occurrence cannot be used in the requested operation mode|-c --occurrence a
U|Multiple archive files require \`-M' option|-t -f a -f b
U|Cannot combine --listed-incremental with --newer|-g snap -N /dev/null -c a
U|L${l99}: Volume label is too long (limit is 99 bytes)|-c -V L$l99 a
U|L${l81}: Volume label is too long (limit is 81 bytes)|-c -M -V L$l81 a
U|Cannot verify multi-volume archives|-W -M -c a
U|Cannot verify compressed archives|-W -z -c a
U|Cannot use multi-volume compressed archives|-z -M -c a
U|Cannot update compressed archives|-z -r -f x a
U|Cannot update compressed archives|-z -u -f x a
U|Cannot update compressed archives|-j --delete -f x a
U|Cannot concatenate compressed archives|-J -A -f x y
U|--pax-option can be used only on POSIX archives|--pax-option=a=b --format=yax -c a
U|Volume length cannot be less than record size|-t -L 9
U|--preserve-order is not compatible with --listed-incremental|-s -g snap -c a
U|Cowardly refusing to create an empty archive|-c
U|Cowardly refusing to create an empty archive|-c -f x -C dir
U|Options \`-Aru' are incompatible with \`-f -'|-r -f - a
U|Options \`-Aru' are incompatible with \`-f -'|-M -A -f x -f -
U|Options \`-T' and \`-f' both want standard input|-t -T - -f -
U|Options \`-T' and \`-T' both want standard input|-c -T - -T -
U|Options \`-f' and \`-f' both want standard input|-t -M -f - -f -
F|Unknown quoting style \`Escape'. Try \`zunk --quoting-style=help' to get a list.|-t --quoting-style=Escape
F|--atime-preserve='system' is not supported on this platform|-c --atime-preserve=system a
F|--checkpoint value is not an integer|-t --checkpoint=10k
F|--checkpoint value is not an integer|-t --checkpoint=.-1
F|bogus: unknown checkpoint action|-t --checkpoint-action=bogus -x
F|sleep=x: not a valid timeout|--checkpoint-action=sleep=x -t --no-such-option
F|Unknown signal name: SIGTERM|-t --totals=SIGTERM
F|Unknown signal name: usr1|-t --totals=usr1
F|nosuchuserxyz: Invalid owner|-c --owner=nosuchuserxyz a
F|1234567890123456789012345678901234567890: Invalid owner|-c --owner=1234567890123456789012345678901234567890 a
F|2147483648: Invalid owner|-c --owner=2147483648 a
F|nosuchgroupxyz: Invalid group|-c --group=nosuchgroupxyz a
F|x: Invalid number|-t --occurrence=x a
F|list.link: file list already read|-t -T list -T list.link
F|./list: file list already read|-t -T list -T ./list
F|missing: Cannot stat: No such file or directory|-t -T missing
F|.: Cannot read: Is a directory|-t -T .
F|Invalid mode given on option|-c --mode=bogus a
F|missing: No such file or directory|-c -X missing a
P|Options \`-[0-7][lmh]' not supported by *this* zunk|-t -0
P|Options \`-[0-7][lmh]' not supported by *this* zunk|-t -7
P|Options \`-[0-7][lmh]' not supported by *this* zunk|-t -9
P|unrecognized option '--no-such-option'|-t --no-such-option
P|option requires an argument -- 'f'|-t -f
P|option '--file' requires an argument|-t --file
P|invalid option -- 'y'|-ty
EOF
  [ "$failures" -eq 0 ]
}

@test "--program-name renames every diagnostic and both hints" {
  run --separate-stderr zunk --program-name=foo -t -x -f a.zunk
  [ "$status" -eq 2 ]
  [ "$stderr" = "foo: You may not specify more than one \`-Acdtrux' or \`--test-label' option
Try \`foo --help' or \`foo --usage' for more information." ]
  run --separate-stderr zunk --program-name=foo -x --quoting-style=bad
  [ "$status" -eq 2 ]
  [ "$stderr" = "foo: Unknown quoting style \`bad'. Try \`foo --quoting-style=help' to get a list.
foo: Error is not recoverable: exiting now" ]
  # A check made after the whole command line was read.
  run --separate-stderr zunk --program-name=foo -c
  [ "$status" -eq 2 ]
  [ "$stderr" = "foo: Cowardly refusing to create an empty archive
Try \`foo --help' or \`foo --usage' for more information." ]
}

@test "the parser's own errors and every hint name the program alike" {
  mkdir -p bin/.libs
  ln -s "$ZUNK" bin/zunk
  ln -s "$ZUNK" bin/.libs/lt-zunk
  # program|status|first line|arguments: the hint that follows names the program.
  local failures=0 name want first words expected
  while IFS='|' read -r name want first words; do
    [ -n "$name" ] || continue
    eval "local args=($words)"
    case $name in
      bin/*) run --separate-stderr "$name" "${args[@]}" ;;
      *) run --separate-stderr zunk "${args[@]}" ;;
    esac
    expected="$first
Try \`$name --help' or \`$name --usage' for more information."
    if [ "$status" -ne "$want" ] || [ "$stderr" != "$expected" ]; then
      echo "for: $words"
      echo "  want $want: $expected"
      echo "  got $status: $stderr"
      failures=$((failures + 1))
    fi
  done <<EOF
bin/zunk|64|bin/zunk: unrecognized option '--bogus'|--bogus
bin/zunk|64|bin/zunk: option requires an argument -- 'f'|-t -f
bin/zunk|2|bin/zunk: 0: Invalid blocking factor|-t -b 0
zunk|64|zunk: unrecognized option '--bogus'|--bogus
foo|64|foo: unrecognized option '--bogus'|--program-name=foo --bogus
foo|64|foo: invalid option -- 'y'|--program=foo -ty
foo|64|foo: option '--file' requires an argument|--program-name foo -t --file
d/foo|64|d/foo: option requires an argument -- 'f'|--program-name=d/foo -t -f
d/foo|2|d/foo: 0: Invalid blocking factor|--program-name=d/foo -t -b 0
EOF
  [ "$failures" -eq 0 ]
  # Run from a libtool build tree: the name the program really has.
  run --separate-stderr bin/.libs/lt-zunk --bogus
  [ "$status" -eq 64 ]
  [ "$stderr" = "zunk: unrecognized option '--bogus'
$HINT" ]
  # A name too long for one line: the usage errors' hint wraps as the parser's does.
  local long
  long=dir/$(printf '%040d' 0)
  run --separate-stderr zunk --program-name="$long" --bogus
  [ "$status" -eq 64 ]
  [ "$stderr" = "$long: unrecognized option '--bogus'
Try \`$long --help' or
\`$long --usage' for more information." ]
  local parser_hint=${stderr#*$'\n'}
  run --separate-stderr zunk --program-name="$long" -t -b 0
  [ "$status" -eq 2 ]
  [ "$stderr" = "$long: 0: Invalid blocking factor
$parser_hint" ]
}

@test "options the decoder accepts" {
  make_fixtures
  local l99 l81
  l99=$(cat label99) l81=$(cat label81)
  while read -r words; do
    [ -n "$words" ] || continue
    expect_accepted "$words"
  done <<EOF
-t -t
-t -z -z
-t --gzip --gunzip --ungzip
-t -I gzip -z
-t -b 1
-t -b 2147483647
-t --record-size=1024
-t -L 10
-c -V $l99 a
-c -M -V $l81 a
--format=ustar --label=x -t
--format=pax --label=x -c a
-H pax -S -c a
--pax-option=a=b -c a
--pax-option=a=b --format=ustar -x
-t --sparse-version=1.0
-t '--sparse-version= 1.+0' '--level= 2'
-t --occurrence x
-t --checkpoint=.100 --checkpoint=0x10 --checkpoint
-c --owner=0 --group=0 a
-c --owner=root a
-t --quoting-style=escape
-t --quoting-style=shell-always --quote-chars=ab --no-quote-chars=a
-t --totals=USR1
-t --totals
-t --warning=no-file-changed
-t --atime-preserve
-t --atime-preserve=rep
-x -f - -C dir
-c -f - a
-c -T list
--delete -f - a
-t -K name
EOF
}

@test "messages that leave decoding going" {
  run --separate-stderr zunk -t --level=1
  [ "${stderr%%$'\n'*}" = "zunk: --level is meaningless without --listed-incremental" ]
  decoding_passed
  run --separate-stderr zunk -x --preserve
  [ "${stderr%%$'\n'*}" = "zunk: The --preserve option is deprecated, use --preserve-permissions --preserve-order instead" ]
  decoding_passed
}

@test "a bad keyword lists the valid ones and ends with status 2" {
  run --separate-stderr zunk -c --atime-preserve=bogus a
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$stderr" = "zunk: invalid argument \`bogus' for \`--atime-preserve'
Valid arguments are:
  - \`replace'
  - \`system'" ]
  run --separate-stderr zunk -t --warning=bogus
  [ "$status" -eq 2 ]
  [ "${stderr%%$'\n'*}" = "zunk: invalid argument \`bogus' for \`--warning'" ]
  run --separate-stderr zunk -x --backup=n
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: ambiguous argument \`n' for \`--backup'
Valid arguments are:
  - \`none', \`off'
  - \`simple', \`never'
  - \`existing', \`nil'
  - \`numbered', \`t'" ]
}

@test "dates: substitution for texts not understood, and how the others were read" {
  # A threshold not understood keeps the "not set" minimum (shown as the seconds, since no
  # calendar holds it), so it leaves out nothing, not even files older than 1970.
  touch -d @-86400 old
  run --separate-stderr zunk -c -N 'not a date' -f n.zunk old
  [ "$status" -eq 0 ]
  [ "$stderr" = "zunk: Substituting -9223372036854775807 for unknown date format \`not a date'" ]
  [ "$(zunk -tf n.zunk)" = "old" ]
  # The threshold is still set, so a second one is refused.
  run --separate-stderr zunk -c -N 'not a date' --newer-mtime=@0 a
  [ "$stderr" = "zunk: Substituting -9223372036854775807 for unknown date format \`not a date'
zunk: More than one threshold date
$HINT" ]
  # --mtime keeps the time it held: the epoch, or the one given before.
  run --separate-stderr zunk -c --mtime=@120 --mtime='not a date' -f /dev/null a
  [ "${stderr%%$'\n'*}" = "zunk: Substituting 1970-01-01 00:02 for unknown date format \`not a date'" ]
  # A braced pax date that is not understood keeps a defined time in the message.
  run --separate-stderr zunk -t --pax-option='mtime={no such date}' -f /dev/null
  [ "${stderr%%$'\n'*}" = "zunk: Substituting 1970-01-01 00:00 for unknown date format \`no such date'" ]
  # Verbose runs say how a date text was read, unless it reads back the same.
  run --separate-stderr zunk -c -v -N 2020-01-02 --mtime='2020-01-02 03:04:05.5' -f /dev/null a
  [ "${stderr%%$'\n'*}" = "zunk: Option --after-date: Treating date \`2020-01-02' as 2020-01-02 00:00:00" ]
  [[ "$stderr" != *"--mtime"* ]]
  run --separate-stderr zunk -c -N 2020-01-02 -f /dev/null a
  [[ "$stderr" != *"Treating date"* ]]
}

@test "a date sample file that is missing" {
  run --separate-stderr zunk -c -N ./missing a
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: ./missing: Cannot stat: No such file or directory
zunk: Date sample file not found
$HINT" ]
}

@test "old-style letters: each letter with an argument takes the next word" {
  expect_accepted "cvf a.zunk dir"
  expect_accepted "fc a.zunk dir"
  expect_accepted "tb 20"
  # The first letter that needs an argument takes the first word, and so on.
  run --separate-stderr zunk tfb a x
  [ "$status" -eq 2 ]
  [ "$stderr" = "zunk: x: Invalid blocking factor
$HINT" ]
  run --separate-stderr zunk tx
  [ "$stderr" = "zunk: You may not specify more than one \`-Acdtrux' or \`--test-label' option
$HINT" ]
  # A letter that is no option goes on to the parser.
  run --separate-stderr zunk ty
  [ "$status" -eq 64 ]
  [ "${stderr%%$'\n'*}" = "zunk: invalid option -- 'y'" ]
}

@test "ZUNK_OPTIONS: words before the arguments, backslash escapes, never old-style" {
  ZUNK_OPTIONS='-x' run --separate-stderr zunk -t
  [ "$stderr" = "zunk: You may not specify more than one \`-Acdtrux' or \`--test-label' option
$HINT" ]
  # A backslash keeps the blank inside the word: -b gets " 0".
  ZUNK_OPTIONS='-b\ 0' run --separate-stderr zunk -t
  [ "$stderr" = "zunk:  0: Invalid blocking factor
$HINT" ]
  ZUNK_OPTIONS='  -v   -z ' run --separate-stderr zunk -tf a
  decoding_passed
  # cf from the environment is a member name, not the letters c and f.
  ZUNK_OPTIONS='cf' run --separate-stderr zunk -t
  decoding_passed
  # The environment's -f comes before the old-style one.
  ZUNK_OPTIONS='-f x' run --separate-stderr zunk tf y
  [ "$stderr" = "zunk: Multiple archive files require \`-M' option
$HINT" ]
  ZUNK_OPTIONS='-M -f x' run --separate-stderr zunk tf y
  decoding_passed
}

@test "-T lists: newline lists carry options, NUL lists only names" {
  printf 'a\n-x\n' >lines
  run --separate-stderr zunk -t -T lines
  [ "$stderr" = "zunk: You may not specify more than one \`-Acdtrux' or \`--test-label' option
$HINT" ]
  printf 'a\0-x\0-\0' >nuls
  expect_accepted "-t --null -T nuls"
  # -C inside a newline list takes the next line as its directory.
  printf -- '-C\n-x\n' >chdir
  expect_accepted "-t -T chdir"
  # --no-null gives the next list newlines again.
  run --separate-stderr zunk -t --null --no-null -T lines
  [ "${stderr%%$'\n'*}" = "zunk: You may not specify more than one \`-Acdtrux' or \`--test-label' option" ]
  # An empty list is still a list: create does not refuse it.
  : >empty
  expect_accepted "-c -T empty"
  expect_accepted "-c -T /dev/null"
}

@test "-T lists: a NUL in a newline list" {
  printf 'a\nb\nc\0-x\n' >mixed
  run --separate-stderr zunk -t -T mixed
  [ "${stderr%%$'\n'*}" = "zunk: mixed: file name read contains nul character" ]
  # The rest of the file is NUL-separated names, so -x stays a name.
  decoding_passed
  run --separate-stderr zunk -t --warning=no-filename-with-nuls -T mixed
  decoding_passed
  [[ "$stderr" != *"nul character"* ]]
}

@test "-T - reads standard input once" {
  printf 'a\n-v\n' | { run --separate-stderr zunk -t -f /dev/null -T -; decoding_passed; }
  run --separate-stderr zunk -t -T - -T - </dev/null
  [ "$stderr" = "zunk: Options \`-T' and \`-T' both want standard input
$HINT" ]
}

@test "--show-defaults prints the fixed defaults and exits 0" {
  local line="--format=yax -f- -b20 --quoting-style=escape --kovi-command=$DEFAULT_KOVI --rsh-command=/usr/bin/rsh"
  run --separate-stderr zunk --show-defaults
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "$line" ]
  # Neither TAPE nor earlier options change it.
  TAPE=/dev/nst0 run --separate-stderr zunk -b 40 --quoting-style=c -H ustar --show-defaults
  [ "$status" -eq 0 ]
  [ "$output" = "$line" ]
  ZUNK_OPTIONS=--show-defaults run --separate-stderr zunk -t -x
  [ "$status" -eq 0 ]
  [ "$output" = "$line" ]
}

@test "--help: compression texts, quoting styles, then the defaults line" {
  run --separate-stderr zunk --help
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [[ "$output" == *"  -j, --bzip2                filter the archive through bzip2"* ]]
  [[ "$output" == *"  -J, --xz                   filter the archive through xz"* ]]
  [[ "$output" == *"      --lzip                 filter the archive through lzip"* ]]
  [[ "$output" == *"      --lzma                 filter the archive through lzma"* ]]
  [[ "$output" == *"  -z, --gzip, --gunzip, --ungzip   filter the archive through gzip"* ]]
  [[ "$output" == *"  -Z, --compress, --uncompress   filter the archive through compress"* ]]
  [[ "$output" == *$'\n'"      --lzop"$'\n'* ]]
  [[ "$output" == *"The backup suffix is \`~', unless set with --suffix or SIMPLE_BACKUP_SUFFIX."* ]]
  local tail
  tail=$(printf '%s\n' "$output" | sed -n '/^Valid arguments for the --quoting-style option are:$/,$p')
  # The parser folds the defaults line at its right margin; joined, it is the line.
  local styles defaults
  styles=$(printf '%s\n' "$tail" | sed -n '3,10p' | tr '\n' ' ')
  [ "$styles" = "  literal   shell   shell-always   c   c-maybe   escape   locale   clocale " ]
  [ -z "$(printf '%s\n' "$tail" | sed -n '2p;11p' | tr -d '\n')" ]
  [ "$(printf '%s\n' "$tail" | sed -n '12p')" = "*This* zunk defaults to:" ]
  defaults=$(printf '%s\n' "$tail" | sed -n '13,$p' | tr '\n' ' ')
  [ "$defaults" = "--format=yax -f- -b20 --quoting-style=escape --kovi-command=$DEFAULT_KOVI --rsh-command=/usr/bin/rsh " ]
}

@test "--quoting-style=help lists the styles" {
  run --separate-stderr zunk --quoting-style=help
  [ "$status" -eq 0 ]
  [ "$output" = "literal
shell
shell-always
c
c-maybe
escape
locale
clocale" ]
}

@test "every option listed in --help is accepted by the parser" {
  : >nothing
  declare -A value=(
    [ARCHIVE]=a [FILE]=nothing [NUMBER]=10240 [BLOCKS]=20 [FORMAT]=ustar [NAME]=0 [TEXT]=x
    [DIR]=. [COMMAND]=cat [PROG]=cat [CONTROL]=simple [STRING]=x [PATTERN]=x
    [EXPRESSION]=s/a/b/ [KEYWORD]=all [STYLE]=escape [CHANGES]=u+w [METHOD]=replace
    [SIGNAL]=USR1 [ACTION]=echo [MEMBER-NAME]=x [DATE-OR-FILE]=nothing [DATE]=nothing
    [MAJOR[.MINOR]]=1.0 ["keyword[[:]=value][,keyword[[:]=value]]..."]=a=b
  )
  run --separate-stderr zunk --help
  [ "$status" -eq 0 ]
  local rows
  # The option part of a help line: its first words, as long as each but the
  # last ends with a comma.
  rows=$(printf '%s\n' "$output" | grep -E '^ {2,6}-' |
    awk '{ s = $1; for (i = 2; i <= NF && $(i - 1) ~ /,$/; i++) s = s " " $i; print s }')
  local tried=0 form item meta args last
  while read -r form; do
    IFS=$'\x1f' read -ra items <<<"${form//, /$'\x1f'}"
    # An option with an optional argument is tried without one.
    last=${items[-1]} meta=""
    [[ "$last" =~ ^--[^=[]+=(.*)$ ]] && meta=${BASH_REMATCH[1]}
    for item in "${items[@]}"; do
      item=${item%%[=[]*}
      case $item in --help | --usage | --version | -\?) continue ;; esac
      if [ -z "$meta" ]; then
        args=("$item")
      elif [[ "$item" == --* ]]; then
        [ -n "${value[$meta]+set}" ] || { echo "no value for $meta"; return 1; }
        args=("$item=${value[$meta]}")
      else
        args=("$item" "${value[$meta]}")
      fi
      run --separate-stderr zunk "${args[@]}" </dev/null
      tried=$((tried + 1))
      if [ "$status" -eq 64 ] || [[ "$stderr" == *"unrecognized option"* ]] ||
        [[ "$stderr" == *"invalid option"* ]] || [[ "$stderr" == *"requires an argument"* ]]; then
        echo "rejected: ${args[*]}: $stderr"
        return 1
      fi
    done
  done <<<"$rows"
  # Every option row of the table but the hidden ones is shown.
  [ "$tried" -ge 160 ]
}
