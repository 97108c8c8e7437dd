#!/usr/bin/env bash
# `korvath-dns records list` of one zone of 80,000 records, an answer of close to 8 MiB, from a
# local sandbox gateway: wall time (hyperfine) and peak memory (/usr/bin/time -v) of the table and
# the JSON form, next to baselines measured in the same run against the same gateway:
#   curl       curl fetching the very same answer: the cost of the transfer alone;
#   zones      the process and one small exchange;
#   list-none  the same large exchange and decode, with a --type that no record has (TYPE65280,
#              of the private-use range), so that only the header is rendered.
# The ratios against curl are the figures to watch; the difference between a full listing and
# list-none is the time spent outside the exchange: building the rows and writing them out.
#
#   bench/records_list.sh [build-dir]      (default: build/release; `make release` builds it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sandbox.sh"
bench_binaries "${1:-$root/build/release}"
need /usr/bin/time "apt-get install time"
need curl "apt-get install curl"

new_work_dir

zone=bench.example
records=80000

# The state file: a zone of A, AAAA and TXT records under 20,000 names, plus one small zone.
python3 - "$work/state.json" "$zone" "$records" <<'PY'
import json, sys
path, zone, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rrs = []
for i in range(count):
    name = "host-%05d" % (i // 3)
    kind = i % 3
    if kind == 0:
        rrs.append({"name": name, "type": "A", "value": "10.%d.%d.%d" % (i >> 16, (i >> 8) & 255, i & 255), "ttl": 3600})
    elif kind == 1:
        rrs.append({"name": name, "type": "AAAA", "value": "2001:db8::%x:%x" % (i >> 16, i & 0xffff), "ttl": 3600})
    else:
        rrs.append({"name": name, "type": "TXT", "ttl": 300,
                    "value": "v=bench1 id=%08d k=%s" % (i, ("%08x" % (i * 2654435761 % 2**32)) * 3)})
state = {"version": 1, "zones": [
    {"name": zone, "system_ns": "ns1.korvath.example.", "records": rrs},
    {"name": "small.example", "system_ns": "ns1.korvath.example.", "records": []},
]}
json.dump(state, open(path, "w"))
PY

export KORVATH_USER=bench KORVATH_PASSWORD=bench-password KORVATH_CONTEXT=10
start_sandbox "$sandbox" "$work" --quiet
url=$KORVATH_ENDPOINT
cd "$work"

# The zone-info request that the tool sends, for curl to send the same; the size of the answer.
printf '<?xml version="1.0" encoding="UTF-8"?>\n<request><auth><user>bench</user><password>bench-password</password><context>10</context></auth><language>en</language><task><code>0205</code><zone><name>%s</name><system_ns></system_ns></zone><key>name</key><key>system_ns</key><key>soa</key></task></request>' \
  "$zone" >"$work/request.xml"
fetch=(curl -s -o /dev/null --compressed -H "Content-Type: application/xml" \
  --data-binary "@$work/request.xml" "$url")
size=$(curl -s --compressed --data-binary "@$work/request.xml" "$url" | wc -c)
awk -v n="$size" 'BEGIN { printf "answer: %d bytes (%.2f MiB)\n", n, n / 1048576 }'
[ "$size" -lt 8388608 ] || { echo "the answer is over the 8 MiB the tool reads" >&2; exit 1; }
lines=$("$tool" records list "$zone" | wc -l)
objects=$("$tool" records list "$zone" --output json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
[ "$lines" = $((records + 1)) ] && [ "$objects" = "$records" ] || {
  echo "the listing is incomplete: $lines table lines, $objects JSON objects" >&2
  exit 1
}

# Runs one after another share the gateway's pace (350 ms between requests of one account, kept
# across processes): the prepare step waits it out, so that the times are the commands' own.
hyperfine -N --warmup 3 --min-runs 15 --prepare "sleep 0.35" --export-json "$work/times.json" \
  -n curl "curl -s -o /dev/null --compressed -H 'Content-Type: application/xml' --data-binary @$work/request.xml $url" \
  -n zones "$tool zones" \
  -n list-none "$tool records list $zone --type TYPE65280" \
  -n list-table "$tool records list $zone" \
  -n list-json "$tool records list $zone --output json" >/dev/null

for name in curl zones list-none list-table list-json; do
  case $name in
    curl) args=("${fetch[@]}") ;;
    zones) args=(zones) ;;
    list-none) args=(records list "$zone" --type TYPE65280) ;;
    list-table) args=(records list "$zone") ;;
    list-json) args=(records list "$zone" --output json) ;;
  esac
  [ "$name" = curl ] || args=("$tool" "${args[@]}")
  /usr/bin/time -v "${args[@]}" 2>"$work/$name.time" >/dev/null
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time" >"$work/$name.rss"
done

python3 - "$work" <<'PY'
import json, sys, os
work = sys.argv[1]
results = {r["command"]: r for r in json.load(open(os.path.join(work, "times.json")))["results"]}
rss = {n: int(open(os.path.join(work, n + ".rss")).read()) for n in results}
cpu = {n: r["user"] + r["system"] for n, r in results.items()}  # the tool's own, not the gateway's
none = results["list-none"]["mean"]
base = results["curl"]["mean"]
print(f"{'command':<11} {'wall':>9} {'stddev':>8} {'vs curl':>8} {'vs none':>8} {'cpu':>9} "
      f"{'peak RSS':>10} {'vs curl':>8}")
for name, r in results.items():
    print(f"{name:<11} {r['mean']*1000:>7.1f}ms {r['stddev']*1000:>6.1f}ms "
          f"{r['mean']/base:>7.2f}x {r['mean']/none:>7.2f}x {cpu[name]*1000:>7.1f}ms "
          f"{rss[name]/1024:>7.1f}MiB {rss[name]/rss['curl']:>7.2f}x")
for name in ("list-table", "list-json"):
    wall, c = results[name]["mean"], cpu[name]
    print(f"{name}: outside the exchange {100 * (wall - none) / wall:.0f}% of the wall time, "
          f"{100 * (c - cpu['list-none']) / c:.0f}% of the tool's cpu time")
PY
