# Sourced by the shell tests: skipping where the machine lacks what a test drives, checks that
# count their failures, and the end that reports them.
#
#   skip_without <command>...          exits 77 (ctest's "skipped") when one is not installed
#   skip_without_bash_completion       the same for the bash-completion package; sets
#                                      bash_completion to its loader
#   expect <what> <expected> <actual>  says "ok" or shows both texts, counting a failure
#   end_of_checks                      exits 1 with the count when any check failed

skip_without() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (make deps)"; exit 77; }
  done
}

skip_without_bash_completion() {
  bash_completion=/usr/share/bash-completion/bash_completion
  if [ ! -r "$bash_completion" ]; then
    echo "skipped: bash-completion is not installed (make deps)"
    exit 77
  fi
}

failures=0

expect() {
  if [ "$2" = "$3" ]; then
    echo "ok    $1"
  else
    printf 'FAIL  %s\n--- expected:\n%s\n--- actual:\n%s\n---\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

end_of_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
  fi
}
