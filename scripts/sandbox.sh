# Sourced by the demo and the benchmarks: a korvath-sandbox on a free port of 127.0.0.1, stopped
# and cleaned up when the calling script exits.
#
#   start_sandbox <korvath-sandbox> <work-dir> [flags...]
#
# starts it with its state in <work-dir>/state.json and the given flags, waits for its first line
# (the URL), sets KORVATH_ENDPOINT to it, and arranges for the sandbox to be killed and <work-dir>
# removed on exit. The account it accepts comes from KORVATH_USER, KORVATH_PASSWORD and
# KORVATH_CONTEXT, as the tool's does.

#   need <command> <how to get it>
#
# exits naming the command and how to get it when it is not there.
#
#   bench_binaries <build-dir>
#
# for the benchmarks: find_binaries of a release build, and hyperfine, which they all run.

need() {
  command -v "$1" >/dev/null || { echo "$1 is missing: $2" >&2; exit 1; }
}

bench_binaries() {
  find_binaries "$1" "make release"
  need hyperfine "run make deps"
}

#   find_binaries <build-dir> <how to build>
#
# sets `tool` and `sandbox` to the two programs of a build, or exits naming what is missing.

find_binaries() {
  local build x
  build=$(realpath -m "$1")
  tool=$build/korvath-dns
  sandbox=$build/src/sandbox/korvath-sandbox
  for x in "$tool" "$sandbox"; do
    [ -x "$x" ] || { echo "missing $x: run $2 first" >&2; exit 1; }
  done
}

sandbox_pid=
sandbox_work=

# Sets `work` to a new temporary folder, removed (with any sandbox stopped) when the script exits.
new_work_dir() {
  work=$(mktemp -d)
  sandbox_work=$work
  trap stop_sandbox EXIT
}

stop_sandbox() {
  if [ -n "$sandbox_pid" ]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
    sandbox_pid=
  fi
  [ -n "$sandbox_work" ] && rm -rf "$sandbox_work"
  return 0
}

start_sandbox() {
  local binary=$1 work=$2 url=
  shift 2
  [ "$sandbox_work" = "$work" ] || { sandbox_work=$work; trap stop_sandbox EXIT; }
  "$binary" --port 0 --state "$work/state.json" "$@" >"$work/sandbox.out" 2>"$work/sandbox.err" &
  sandbox_pid=$!
  for _ in $(seq 200); do
    url=$(head -n 1 "$work/sandbox.out" 2>/dev/null || true)
    [ -n "$url" ] && break
    kill -0 "$sandbox_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$url" ]; then
    echo "the sandbox did not start:" >&2
    cat "$work/sandbox.err" >&2
    exit 1
  fi
  export KORVATH_ENDPOINT=$url
}
