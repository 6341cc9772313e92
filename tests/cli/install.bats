#!/usr/bin/env bats
# The install step: zunk into bin/, kovi into libexec/, and the installed
# zunk's default server path names the installed kovi.
load common

@test "cmake --install puts zunk in bin and kovi in libexec under the configured prefix" {
  [ -n "${SOURCE_DIR:-}" ] || skip "SOURCE_DIR is not set (run through CTest)"
  need cmake ninja
  local prefix=$PWD/prefix
  cmake -S "$SOURCE_DIR" -B build -G Ninja -DZUNK_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >cfg.log
  cmake --build build >build.log
  run cmake --install build
  [ "$status" -eq 0 ]
  [ -x "$prefix/bin/zunk" ]
  [ -x "$prefix/libexec/kovi" ]

  run --separate-stderr "$prefix/bin/zunk" --show-defaults
  [ "$status" -eq 0 ]
  [ "$output" = "--format=yax -f- -b20 --quoting-style=escape --kovi-command=$prefix/libexec/kovi --rsh-command=/usr/bin/rsh" ]

  # A remote archive with no --kovi-command starts the installed server.
  printf '#!/bin/sh\nfor a; do last=$a; done\nexec "$last"\n' >rsh
  chmod +x rsh
  echo hi >f
  run --separate-stderr "$prefix/bin/zunk" -cf "localhost:$PWD/r.zunk" --rsh-command="$PWD/rsh" f
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$("$prefix/bin/zunk" -xOf r.zunk f)" = hi ]
}
