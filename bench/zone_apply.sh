#!/usr/bin/env bash
# `korvath-dns records apply --dry-run` of a master file of 40,000 records against a zone of the
# same size on a local sandbox gateway (1% of the file's record sets differ from the zone), as a
# whole process: wall time (hyperfine) and peak memory (/usr/bin/time -v), beside named-checkzone
# reading and checking the same file in the same run. Also the file's size, to set the peak
# memory against, and `records list --type TYPE65280` (a private-use type that no record has) of the
# zone, the same exchange with the gateway and nothing else: what apply needs beyond reading the
# zone is the difference.
#
#   bench/zone_apply.sh [build-dir]      (default: build/release; `make release` builds it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sandbox.sh"
bench_binaries "${1:-$root/build/release}"
need /usr/bin/time "apt-get install time"
need named-checkzone "apt-get install bind9-utils"
checkzone=$(command -v named-checkzone)

new_work_dir

zone=bench.example
records=40000

# Two master files of the same records: zone.txt, which the sandbox loads, and file.txt, which
# is applied; in file.txt every hundredth name has other addresses.
python3 - "$work" "$zone" "$records" <<'PY'
import sys
work, zone, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
head = ("$ORIGIN %s.\n$TTL 3600\n"
        "@ IN SOA ns1.korvath.example. hostmaster.%s. 1 43200 7200 1209600 3600\n"
        "@ IN NS ns1.korvath.example.\n") % (zone, zone)
def body(changed):
    out = []
    for i in range(count):
        n = i // 4
        name = "host-%05d" % n
        bump = 1 if changed and n % 100 == 0 else 0
        kind = i % 4
        if kind == 0:
            out.append("%s 3600 IN A 10.%d.%d.%d\n" % (name, n >> 16, (n >> 8) & 255, (n + bump) & 255))
        elif kind == 1:
            out.append("%s 3600 IN AAAA 2001:db8::%x:%x\n" % (name, n >> 16, (n + bump) & 0xffff))
        elif kind == 2:
            out.append('%s 300 IN TXT "v=bench1 id=%08d k=%s"\n' % (name, i, ("%08x" % (i * 2654435761 % 2**32)) * 8))
        else:
            out.append("%s 3600 IN MX %d mail-%05d.%s.\n" % (name, 10 + bump, n, zone))
    return "".join(out)
open(work + "/zone.txt", "w").write(head + body(False))
open(work + "/file.txt", "w").write(head + body(True))
PY

export KORVATH_USER=bench KORVATH_PASSWORD=bench-password KORVATH_CONTEXT=10
start_sandbox "$sandbox" "$work" --quiet --zone "$zone=$work/zone.txt"
cd "$work"

# The plan must be what the files differ by: 100 names with four changed sets each.
set +e
"$tool" records apply "$zone" file.txt --dry-run --exit-code >plan.txt
status=$?
set -e
tail -n 2 plan.txt
[ "$status" = 2 ] && grep -qx '300 record set(s) to change: 300 record(s) to remove, 300 to add' plan.txt || {
  echo "unexpected plan (exit status $status)" >&2
  exit 1
}
"$checkzone" -q "$zone" file.txt || { echo "named-checkzone refuses the file" >&2; exit 1; }

# Runs one after another share the gateway's pace (350 ms between requests of one account, kept
# across processes): the prepare step waits it out, so that the times are the commands' own.
hyperfine -N --warmup 2 --min-runs 10 --prepare "sleep 0.35" --export-json times.json \
  -n named-checkzone "$checkzone -q $zone file.txt" \
  -n apply-dry-run "$tool records apply $zone file.txt --dry-run" \
  -n list-none "$tool records list $zone --type TYPE65280" >/dev/null

/usr/bin/time -v "$checkzone" -q "$zone" file.txt 2>named-checkzone.time >/dev/null
/usr/bin/time -v "$tool" records apply "$zone" file.txt --dry-run 2>apply-dry-run.time >/dev/null
/usr/bin/time -v "$tool" records list "$zone" --type TYPE65280 2>list-none.time >/dev/null

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
size = os.path.getsize(os.path.join(work, "file.txt"))
results = {r["command"]: r for r in json.load(open(os.path.join(work, "times.json")))["results"]}
def rss(name):
    for line in open(os.path.join(work, name + ".time")):
        if "Maximum resident set size" in line:
            return int(line.split(":")[1]) * 1024
base = results["named-checkzone"]["mean"]
print(f"file: {size / 2**20:.2f} MiB, 40,000 records")
print(f"{'command':<16} {'wall':>9} {'stddev':>8} {'vs checkzone':>13} {'cpu':>8} {'peak RSS':>10} {'RSS/file':>9}")
for name, r in results.items():
    m = rss(name)
    cpu = (r["user"] + r["system"]) * 1000
    print(f"{name:<16} {r['mean']*1000:>7.1f}ms {r['stddev']*1000:>6.1f}ms {r['mean']/base:>12.2f}x "
          f"{cpu:>6.1f}ms {m / 2**20:>7.1f}MiB {m / size:>8.2f}x")
extra = rss("apply-dry-run") - rss("list-none")
print(f"apply beyond reading the zone: {extra / 2**20:.1f}MiB, {extra / size:.2f}x the file")
PY
