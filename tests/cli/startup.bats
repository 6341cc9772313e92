#!/usr/bin/env bats
# Start-up, the operation switch and the run status.
load common

@test "the programs run" {
  run zunk --version
  run kovi --version
}
