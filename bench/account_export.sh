#!/usr/bin/env bash
# `korvath-dns records export --all --dir DIR`, then `records apply --dir DIR --dry-run` of the
# files it wrote, of an account of 200 zones of 500 records each on a local sandbox gateway, as
# whole processes. Its wall time is set against the least time the
# gateway's pace allows, R x 350 ms, where R is the number of requests the sandbox logged during
# the run; its peak memory against the export (or the dry-run apply) of one zone alone, the
# largest, in the same run.
# A run over many zones should cost the pace and nothing more, and hold one zone at a time.
#
#   bench/account_export.sh [build-dir] [zones] [records]    (default: build/release 200 500)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sandbox.sh"
find_binaries "${1:-$root/build/release}" "make release"
need /usr/bin/time "apt-get install time"
zones=${2:-200}
records=${3:-500}

new_work_dir

# One master file per zone; zone 0 is the largest (a few records more), the others alike.
python3 - "$work" "$zones" "$records" <<'PY'
import os, sys
work, zones, records = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(work + "/zones")
for z in range(zones):
    name = "zone-%03d.example" % z
    out = ["$ORIGIN %s.\n$TTL 3600\n" % name,
           "@ IN SOA ns1.korvath.example. hostmaster.%s. 1 43200 7200 1209600 3600\n" % name,
           "@ IN NS ns1.korvath.example.\n"]
    count = records + (10 if z == 0 else 0)
    for i in range(count):
        host = "host-%04d" % (i // 2)
        if i % 2 == 0:
            out.append("%s 3600 IN A 10.%d.%d.%d\n" % (host, z % 256, (i >> 8) & 255, i & 255))
        else:
            out.append('%s 300 IN TXT "bench zone %d record %d"\n' % (host, z, i))
    open("%s/zones/%s.txt" % (work, name), "w").write("".join(out))
PY

export KORVATH_USER=bench KORVATH_PASSWORD=bench-password KORVATH_CONTEXT=10
flags=()
for f in "$work"/zones/*.txt; do
  name=$(basename "$f" .txt)
  flags+=(--zone "$name=$f")
done
start_sandbox "$sandbox" "$work" "${flags[@]}"
cd "$work"
log="$work/sandbox.err"
requests() { grep -c ' task ' "$log" || true; }

largest=zone-000.example
before=$(requests)
/usr/bin/time -v "$tool" records export "$largest" 2>one.time >one.zone
one_requests=$(( $(requests) - before ))

before=$(requests)
/usr/bin/time -v "$tool" records export --all --dir out 2>all.time >all.out
all_requests=$(( $(requests) - before ))

# The run must have written every zone (those loaded and the sandbox's own example.com), each
# file the zone's export alone.
written=$(find out -name '*.zone' | wc -l)
[ "$written" = "$((zones + 1))" ] || { echo "expected $((zones + 1)) files, found $written" >&2; exit 1; }
cmp -s one.zone "out/$largest.zone" || { echo "out/$largest.zone differs from its export" >&2; exit 1; }
tail -n 1 all.out

/usr/bin/time -v "$tool" records apply "$largest" "out/$largest.zone" --dry-run 2>apply-one.time >/dev/null
before=$(requests)
# The files are the zones' own exports: the dry run must find nothing to change (status 0).
/usr/bin/time -v "$tool" records apply --dir out --dry-run --exit-code 2>apply-all.time >apply-all.out ||
  { echo "apply --dir --dry-run found changes or failed:" >&2; tail -n 5 apply-all.out apply-all.time >&2; exit 1; }
apply_requests=$(( $(requests) - before ))
tail -n 2 apply-all.out | head -n 1

python3 - "$work" "$all_requests" "$one_requests" "$zones" "$records" "$apply_requests" <<'PY'
import os, sys
work, requests, one_requests = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
zones, records, apply_requests = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
def measure(name):
    wall = rss = None
    for line in open(os.path.join(work, name + ".time")):
        if "Maximum resident set size" in line:
            rss = int(line.split(":")[1]) * 1024
        if "Elapsed (wall clock)" in line:
            parts = line.rsplit(" ", 1)[1].split(":")
            wall = sum(float(p) * 60 ** i for i, p in enumerate(reversed(parts)))
    return wall, rss
wall_all, rss_all = measure("all")
wall_one, rss_one = measure("one")
pace = requests * 0.350
limit = 1.1 * pace + 1.0
print(f"account: {zones} zones of {records} records and example.com; the largest zone {records + 10} records")
print(f"export --all: {requests} requests, {wall_all:.2f}s; at the pace R x 350ms = {pace:.2f}s: "
      f"{wall_all / pace:.3f}x (limit 1.1x + 1s = {limit:.2f}s: {'ok' if wall_all <= limit else 'OVER'})")
print(f"peak RSS: export --all {rss_all / 2**20:.1f}MiB, export of the largest zone "
      f"({one_requests} request) {rss_one / 2**20:.1f}MiB: {rss_all / rss_one:.2f}x")
wall_apply, rss_apply = measure("apply-all")
_, rss_apply_one = measure("apply-one")
pace = apply_requests * 0.350
limit = 1.1 * pace + 1.0
print(f"apply --dir --dry-run: {apply_requests} requests, {wall_apply:.2f}s; at the pace {pace:.2f}s: "
      f"{wall_apply / pace:.3f}x (limit 1.1x + 1s = {limit:.2f}s: {'ok' if wall_apply <= limit else 'OVER'})")
print(f"peak RSS: apply --dir --dry-run {rss_apply / 2**20:.1f}MiB, dry-run apply of the largest zone "
      f"{rss_apply_one / 2**20:.1f}MiB: {rss_apply / rss_apply_one:.2f}x")
PY
