#!/usr/bin/env bash
# The tool's whole job against a local sandbox gateway with a throw-away state file:
# list zones, read records, preview a change, make it, read it back as JSON, delete it; then export
# the zone as a master file, edit it, preview the apply and apply it.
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

# The declarative way: the zone as a file, edited, previewed, applied in one update.
printf '\n$ korvath-dns records export %s > %s.zone\n' "$zone" "$zone"
(cd "$work" && "$tool" records export "$zone" >"$zone.zone")
cat "$work/$zone.zone"
printf '\n# edit: www gets another address, a new name a verification text\n'
sed -i -e 's/^www\t\(.*\)\tA\t192\.0\.2\.20$/www\t\1\tA\t192.0.2.30/' "$work/$zone.zone"
printf 'verify\t300\tIN\tTXT\t"site-verification=4f2a9c71"\n' >>"$work/$zone.zone"
diff <(cd "$work" && "$tool" records export "$zone") "$work/$zone.zone" || true
run records apply "$zone" "$zone.zone" --dry-run
run records apply "$zone" "$zone.zone"
run records apply "$zone" "$zone.zone" --dry-run --exit-code
printf '\nstopping the sandbox\n'
