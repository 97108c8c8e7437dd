#!/usr/bin/env bash
# Whole-process start-up of korvath-dns against a C++ hello-world built by the same toolchain,
# measured in one hyperfine session and printed as ratios to that baseline.
#
#   bench/startup.sh [build-dir]      (default: build/release; `make release` builds it)
#
# Ratios are to the smallest hello-world. The commands that send nothing (help, a completion request, an --output error) should stay close
# to the baseline; `zones` against a local sandbox gateway shows what the first request costs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sandbox.sh"
bench_binaries "${1:-$root/build/release}"

new_work_dir

# The baselines, with the flags the release build uses: the smallest C++ program (which needs
# nothing but the C library), and the classic one on iostreams (which loads libstdc++).
cat >"$work/hello.cpp" <<'CPP'
#include <cstdio>
int main() { std::puts("hello"); }
CPP
cat >"$work/hello-iostream.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "hello" << std::endl; }
CPP
"${CXX:-g++}" -std=c++20 -O3 -DNDEBUG "$work/hello.cpp" -o "$work/hello"
"${CXX:-g++}" -std=c++20 -O3 -DNDEBUG "$work/hello-iostream.cpp" -o "$work/hello-iostream"

# A sandbox with a tiny zone list (its seeded example zone) on a free port.
export KORVATH_USER=bench KORVATH_PASSWORD=bench-password KORVATH_CONTEXT=10
start_sandbox "$sandbox" "$work"

cd "$work"
# One --prepare for each command, in their order: `zones` waits out the gateway's pace, which runs
# one after another share (350 ms between requests of one account, kept across processes), so
# that its time is the command's own; the others send nothing.
hyperfine -N --warmup 20 --min-runs 100 -i --export-json "$work/times.json" \
  --prepare true --prepare true --prepare true --prepare true --prepare true \
  --prepare "sleep 0.35" \
  -n hello-world "$work/hello" \
  -n hello-iostream "$work/hello-iostream" \
  -n help "$tool --help" \
  -n complete "$tool __complete records ''" \
  -n 'output-error' "$tool zones --output xml" \
  -n zones "$tool zones" >/dev/null

python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["mean"]
print(f"{'command':<14} {'mean':>10} {'stddev':>9} {'ratio':>7}")
for r in results:
    print(f"{r['command']:<14} {r['mean']*1000:>8.2f}ms {r['stddev']*1000:>7.2f}ms {r['mean']/base:>6.2f}x")
PY
