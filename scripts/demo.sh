#!/usr/bin/env bash
# The tool's whole job against a local sandbox gateway with a throw-away state file:
# list zones, read records, preview a change, make it, read it back as JSON, delete it.
#
#   scripts/demo.sh [build-dir]      (default: build/release; `make demo` builds it first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sandbox.sh"
find_binaries "${1:-$root/build/release}" "make demo"

new_work_dir

# The sandbox takes the account it accepts from the same variables the tool reads.
export KORVATH_USER=demo KORVATH_PASSWORD='demo password' KORVATH_CONTEXT=10
unset KORVATH_TOKEN KORVATH_ENDPOINT
start_sandbox "$sandbox" "$work"
echo "sandbox gateway at $KORVATH_ENDPOINT (state in a temporary file)"

run() {
  printf '\n$ korvath-dns'
  printf ' %q' "$@"
  printf '\n'
  (cd "$work" && "$tool" "$@")
}

zone=example.com
run zones
run records list "$zone"
run records set "$zone" --name www --type A --value 192.0.2.20 --value 192.0.2.21 --dry-run
run records set "$zone" --name www --type A --value 192.0.2.20 --value 192.0.2.21
run records list "$zone" --type a --output json
run records delete "$zone" --name www --type A --value 192.0.2.21
run records list "$zone"
printf '\nstopping the sandbox\n'
