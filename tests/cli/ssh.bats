#!/usr/bin/env bats
# Remote archives through a real secure shell: the file's own sshd, started on
# 127.0.0.1 on a free port with throw-away keys and a config of its own, and
# stopped by its pid at the end. Nothing of the machine's own sshd is used.
load common

setup_file() {
  local sshd=/usr/sbin/sshd
  [ -x "$sshd" ] || sshd=$(command -v sshd || true)
  if [ -z "$sshd" ] || ! command -v ssh >/dev/null || ! command -v ssh-keygen >/dev/null; then
    export SSH_SKIP="sshd, ssh or ssh-keygen is not installed (scripts/build installs them as root)"
    return 0
  fi
  local d=$BATS_FILE_TMPDIR/ssh
  mkdir -p "$d"
  chmod 700 "$d"
  ssh-keygen -q -t ed25519 -N '' -f "$d/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$d/id"
  cp "$d/id.pub" "$d/authorized_keys"
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$d/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $d/host_key
PidFile $d/sshd.pid
AuthorizedKeysFile $d/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
AllowTcpForwarding no
X11Forwarding no
PrintMotd no
EOF
  printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$d/host_key.pub")" >"$d/known_hosts"
  cat >"$d/ssh_config" <<EOF
Host *
  Port $port
  IdentityFile $d/id
  IdentitiesOnly yes
  UserKnownHostsFile $d/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  LogLevel ERROR
EOF
  # The privilege separation directory of a root sshd.
  if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then mkdir -p /run/sshd && chmod 755 /run/sshd; fi
  if ! "$sshd" -f "$d/sshd_config" -E "$d/sshd.log"; then
    export SSH_SKIP="sshd could not be started: $(tail -1 "$d/sshd.log" 2>/dev/null)"
    return 0
  fi
  # Wait until the daemon answers (a login that runs `true`).
  local i
  for i in $(seq 50); do
    ssh -F "$d/ssh_config" 127.0.0.1 true 2>/dev/null && break
    sleep 0.2
  done
  if ! ssh -F "$d/ssh_config" 127.0.0.1 true 2>"$d/login.err"; then
    export SSH_SKIP="cannot log in to the test's sshd: $(cat "$d/login.err")"
    return 0
  fi
  printf '#!/bin/sh\nexec ssh -F %s "$@"\n' "$d/ssh_config" >"$d/rsh"
  chmod +x "$d/rsh"
  export SSH_DIR=$d SSH_PORT=$port
}

teardown_file() {
  if [ -n "${SSH_DIR:-}" ] && [ -s "$SSH_DIR/sshd.pid" ]; then
    kill "$(cat "$SSH_DIR/sshd.pid")" 2>/dev/null || true
  fi
}

setup() {
  [ -z "${SSH_SKIP:-}" ] || skip "$SSH_SKIP"
  cd "$BATS_TEST_TMPDIR" || return 1
  remote=(--rsh-command="$SSH_DIR/rsh" --kovi-command="$KOVI")
  user=$(id -un)
  mkdir tree
  echo one >tree/a
  seq 5000 >tree/b
}

# Runs every operation on one remote name: create, list, append, extract and
# delete, each checked against the same work on a local archive.
remote_round() {
  local name=$1 file=$2
  run --separate-stderr zunk -cf "$name" "${remote[@]}" tree
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  zunk -cf local.zunk tree
  cmp "$file" local.zunk

  run --separate-stderr zunk -tf "$name" "${remote[@]}"
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "$(zunk -tf local.zunk)" ]

  echo two >c
  run --separate-stderr zunk -rf "$name" "${remote[@]}" c
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  zunk -rf local.zunk c
  cmp "$file" local.zunk

  mkdir out
  run --separate-stderr zunk -xf "$name" "${remote[@]}" -C out
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  diff -r tree out/tree
  cmp c out/c

  run --separate-stderr zunk --delete -f "$name" "${remote[@]}" tree/a
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  zunk --delete -f local.zunk tree/a
  cmp "$file" local.zunk
  run zunk -tf "$name" "${remote[@]}"
  [ "$output" = "$(zunk -tf local.zunk)" ]
  [[ "$output" != *tree/a* ]]
}

@test "create, list, append, extract and delete through ssh" {
  remote_round "127.0.0.1:$PWD/r.zunk" r.zunk
}

@test "create, list, append, extract and delete through ssh as user@host" {
  remote_round "$user@127.0.0.1:$PWD/u.zunk" u.zunk
}

@test "a compressed archive through ssh" {
  need gzip
  run --separate-stderr zunk -czf "127.0.0.1:$PWD/r.zunk.gz" "${remote[@]}" tree
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  gzip -t r.zunk.gz
  run --separate-stderr zunk -tzf "$user@127.0.0.1:$PWD/r.zunk.gz" "${remote[@]}"
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  zunk -cf local.zunk tree
  [ "$output" = "$(zunk -tf local.zunk)" ]
}

@test "a remote archive that does not exist through ssh" {
  run --separate-stderr zunk -tf "127.0.0.1:$PWD/nope.zunk" "${remote[@]}"
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$stderr" = "zunk: 127.0.0.1\\:$PWD/nope.zunk: Cannot open: No such file or directory
zunk: Error is not recoverable: exiting now" ]
}

@test "a remote shell that cannot connect ends the run" {
  # A port nothing listens on: bound, then closed again.
  local closed
  closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '#!/bin/sh\nexec ssh -F %s -p %s "$@"\n' "$SSH_DIR/ssh_config" "$closed" >rsh-closed
  chmod +x rsh-closed
  run --separate-stderr timeout 60 bash -c 'exec -a zunk "$0" "$@"' "$ZUNK" -tf "127.0.0.1:$PWD/r.zunk" \
    --rsh-command="$PWD/rsh-closed" --kovi-command="$KOVI"
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  # ssh ends its own message with a carriage return too.
  [ "${stderr//$'\r'/}" = "ssh: connect to host 127.0.0.1 port $closed: Connection refused
zunk: 127.0.0.1\\:$PWD/r.zunk: Cannot open: Input/output error
zunk: Error is not recoverable: exiting now" ]
}
