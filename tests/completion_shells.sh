#!/usr/bin/env bash
# The completion scripts in the real shells, end to end. The build is installed into a temporary
# prefix, whose bin/ goes first on PATH; each shell finds the installed script where it looks for
# completions and completes command lines of korvath-dns through its own machinery:
#   bash  bash-completion loads the script as on a first TAB, then the function it registered runs
#         with COMP_WORDS and COMP_CWORD set;
#   fish  `complete -C`, fish's own completion of a command line;
#   zsh   a real interactive zsh in a tmux pane, typed at (compinit loads the script from $fpath;
#         a second shell sources it as the help text says).
# A stub in place of the tool answers with canned directives, which the tool itself never sends,
# to show that the bash and fish scripts obey every bit, and records the request it was sent.
#
#   tests/completion_shells.sh <cmake> <build dir>
#
# Exits with 77 (skipped) when a shell, bash-completion or tmux is missing; `make deps` installs
# them.
set -euo pipefail
cmake=$1
build=$2

. "$(dirname "$0")/support/checks.sh"
skip_without bash zsh fish tmux
skip_without_bash_completion

work=$(mktemp -d)
tmux_socket=  # of the current zsh's tmux server; each zsh has its own
cleanup() {
  for socket in "$work"/tmux-*.sock; do
    [ -S "$socket" ] && tmux -S "$socket" kill-server 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; echo "cmake --install failed: build everything first"; exit 1; }
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_DATA_DIRS=$prefix/share PATH=$prefix/bin:$PATH
if [ "$(command -v korvath-dns)" != "$prefix/bin/korvath-dns" ]; then
  echo "korvath-dns is not installed in $prefix/bin"
  exit 1
fi

# The working directory: the file names that a zone argument falls back to.
mkdir -p "$HOME" "$work/zones/sub/inner"
cd "$work/zones"
touch example.zone notes.txt

# The stub answers with $STUB_ANSWER (a printf format) and writes its arguments, one per line, to
# $STUB_ARGS.
stub=$work/stub/korvath-dns
mkdir -p "$work/stub"
cat >"$stub" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >"$STUB_ARGS"
printf "$STUB_ANSWER"
EOF
chmod +x "$stub"
export STUB_ARGS=$work/stub/args STUB_ANSWER=':0\n'
stub_says() { export STUB_ANSWER=$1; }

tab=$'\t'

# --- bash -------------------------------------------------------------------------------------

# What bash offers for the words of a command line, the last one under the cursor (the words as
# typed, quotes and all). The second form sets COMP_TYPE to 63: bash lists the candidates.
bash_offers() { bash_offers_as 9 "$@"; }
bash_lists() { bash_offers_as 63 "$@"; }
bash_offers_as() {
  bash --norc --noprofile -s "$bash_completion" "$@" 2>/dev/null <<'EOF'
source "$1"
COMP_TYPE=$2
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
_completion_loader korvath-dns
registered=$(complete -p korvath-dns)
function=${registered##*-F }
function=${function%% *}
"$function" korvath-dns "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
EOF
}

expect "bash: rec completes records" "records" "$(bash_offers korvath-dns rec)"
expect "bash: --t offers --timeout, --ttl and --type" $'--timeout\n--ttl\n--type' \
  "$(bash_offers korvath-dns records set z --t)"
expect "bash: a zone falls back to file names" $'example.zone\nnotes.txt\nsub' \
  "$(bash_offers korvath-dns records list '' | sort)"
expect "bash: a zone completes a file name" "example.zone" \
  "$(bash_offers korvath-dns records list ex)"
expect "bash: no file names where the tool forbids them" "" \
  "$(bash_offers korvath-dns completion bash '')"
expect "bash: --dir offers folders only" "sub" \
  "$(bash_offers korvath-dns records export --all --dir '')"
expect "bash: --type offers the record types" $'A\nAAAA\nCAA\nCNAME\nMX\nNS\nPTR\nSRV\nTXT' \
  "$(bash_offers korvath-dns records list z --type '' | sort)"
expect "bash: --output offers the formats" $'json\ntable' \
  "$(bash_offers korvath-dns zones --output '' | sort)"
expect "bash: --type C narrows them" $'CAA\nCNAME' \
  "$(bash_offers korvath-dns records set z --type C | sort)"
expect "bash: listing shows descriptions" \
  "completion  (Generate the autocompletion script for the specified shell)
config      (Show the settings and where each comes from)
help        (Help about any command)
records     (Read and change the records of a zone)
zones       (List the zones the account can see)" \
  "$(COLUMNS=200 bash_lists korvath-dns '')"

# The request carries the words without their quoting; nothing typed is ever run.
bash_offers "$stub" records set "'my zone'" '"--ttl"' '$(touch ran)' \'3600\' --t >/dev/null
expect "bash: the request" $'__complete\nrecords\nset\nmy zone\n--ttl\n$(touch ran)\n3600\n--t' \
  "$(cat "$STUB_ARGS")"
expect "bash: typed words are not run" "" "$(ls ran 2>/dev/null)"
stub_says "zone${tab}a zone\n:1\n"
expect "bash: 1 offers nothing" "" "$(bash_offers "$stub" x '')"
stub_says 'zone\n:8\n'
expect "bash: 8 keeps files with the extensions, and directories" \
  $'example.zone\nsub' "$(bash_offers "$stub" x '' | sort)"
stub_says 'sub\n:16\n'
expect "bash: 16 offers the directories inside the one given" \
  "inner" "$(bash_offers "$stub" x '')"
stub_says 'z1\nz2\n:0\n'
expect "bash: candidates come before file names" \
  $'z1\nz2' "$(bash_offers "$stub" x '')"

# --- fish -------------------------------------------------------------------------------------

# What fish completes for a command line, in its own order; a second argument is fish code to
# run first.
fish_offers() { fish -c "${2:-}"'
complete -C $argv[1]' "$1"; }

expect "fish: rec completes records" "records${tab}Read and change the records of a zone" \
  "$(fish_offers 'korvath-dns rec')"
expect "fish: --t offers --timeout, --ttl and --type" \
  "--timeout${tab}time limit on each exchange, such as 10s or 2m (default 30s)
--ttl${tab}TTL in seconds; defaults to the current TTL
--type${tab}record type, for example TXT, A or AAAA" \
  "$(fish_offers 'korvath-dns records set z --t')"
expect "fish: a zone falls back to file names" $'example.zone\nnotes.txt\nsub/' \
  "$(fish_offers 'korvath-dns records list ')"
expect "fish: no file names where the tool forbids them" "" \
  "$(fish_offers 'korvath-dns completion bash ')"
expect "fish: --dir offers folders only" "sub/" \
  "$(fish_offers 'korvath-dns records export --all --dir ')"
expect "fish: --type offers the record types" $'A\nAAAA\nCAA\nCNAME\nMX\nNS\nPTR\nSRV\nTXT' \
  "$(fish_offers 'korvath-dns records list z --type ')"
expect "fish: --output offers the formats" $'json\ntable' \
  "$(fish_offers 'korvath-dns zones --output ')"
# (Without the installed script, which fish would load over the sourced one.)
expect "fish: a script without descriptions" "records" \
  "$(XDG_DATA_DIRS=$work/nowhere fish_offers 'korvath-dns rec' \
    'korvath-dns completion fish --no-descriptions | source')"

fish_offers "$stub records set 'my zone' \"--ttl\" \$HOME --t" >/dev/null
expect "fish: the request" $'__complete\nrecords\nset\nmy zone\n--ttl\n$HOME\n--t' \
  "$(cat "$STUB_ARGS")"
stub_says 'zone\n:1\n'
expect "fish: 1 offers nothing" "" "$(fish_offers "$stub x ")"
stub_says 'b\na\n:4\n'
expect "fish: candidates sorted" $'a\nb' "$(fish_offers "$stub x ")"
stub_says 'b\na\n:36\n'
expect "fish: 32 keeps the order" $'b\na' "$(fish_offers "$stub x ")"
stub_says 'abc\n:2\n'
expect "fish: 2 keeps the blank away" $'abc\nabc.' \
  "$(fish_offers "$stub x a")"
stub_says 'zone\n:8\n'
expect "fish: 8 keeps files with the extensions, and directories" \
  $'example.zone\nsub/' "$(fish_offers "$stub x ")"
stub_says 'sub\n:16\n'
expect "fish: 16 offers the directories inside the one given" \
  "inner/" "$(fish_offers "$stub x ")"

# --- zsh --------------------------------------------------------------------------------------

# A zsh in a tmux pane with the given lines in its .zshrc.
zsh_count=0
zsh_start() {
  zsh_count=$((zsh_count + 1))
  local rc=$work/zsh-$zsh_count
  mkdir -p "$rc"
  printf '%s\n' "$@" 'PS1="%% "' >"$rc/.zshrc"
  tmux_socket=$work/tmux-$zsh_count.sock
  tmux -S "$tmux_socket" -f /dev/null new-session -d -x 160 -y 40 \
    "env ZDOTDIR=$rc zsh -i"
  # Keys typed before the prompt could interrupt the start-up files.
  for _ in $(seq 100); do
    tmux -S "$tmux_socket" capture-pane -p | grep -q '^%' && return
    sleep 0.1
  done
  echo "zsh did not start:"
  tmux -S "$tmux_socket" capture-pane -p
  exit 1
}

# Types a command line and TAB, then waits up to ten seconds for every pattern (grep -E) to
# show on the screen.
zsh_tab() {  # <what> <line> <pattern>...
  local what=$1 line=$2 pattern screen missing
  shift 2
  # An empty line on a clear screen first.
  tmux -S "$tmux_socket" send-keys C-u C-l
  for _ in $(seq 100); do
    [ "$(tmux -S "$tmux_socket" capture-pane -p | grep -v '^$')" = "%" ] && break
    sleep 0.1
  done
  tmux -S "$tmux_socket" send-keys -l "$line"
  tmux -S "$tmux_socket" send-keys Tab
  for _ in $(seq 100); do
    sleep 0.1
    screen=$(tmux -S "$tmux_socket" capture-pane -p)
    missing=
    for pattern in "$@"; do
      grep -qE -- "$pattern" <<<"$screen" || { missing=$pattern; break; }
    done
    if [ -z "$missing" ]; then
      echo "ok    $what"
      return
    fi
  done
  printf 'FAIL  %s: the screen never showed all of:\n' "$what"
  printf '  %s\n' "$@"
  printf -- '--- screen:\n%s\n---\n' "$screen"
  failures=$((failures + 1))
}

zsh_start "fpath=($prefix/share/zsh/vendor-completions \$fpath)" \
  "autoload -U compinit && compinit -u -D"
zsh_tab "zsh: rec completes records" "korvath-dns rec" '^% korvath-dns records ?$'
zsh_tab "zsh: --t offers --ttl and --type" "korvath-dns records set z --t" \
  '^--ttl +-- TTL in seconds; defaults to the current TTL$' \
  '^--type +-- record type, for example TXT, A or AAAA$'
zsh_tab "zsh: a zone falls back to file names" "korvath-dns records list " \
  'example\.zone +notes\.txt +sub/'
zsh_tab "zsh: a zone completes a file name" "korvath-dns records list ex" \
  '^% korvath-dns records list example\.zone ?$'
zsh_tab "zsh: --type offers the record types" "korvath-dns records list z --type " \
  '^A +AAAA +CAA +CNAME +MX +NS +PTR +SRV +TXT *$'
zsh_tab "zsh: --output offers the formats" "korvath-dns zones --output " '^json +table *$'
zsh_tab "zsh: --output j completes json" "korvath-dns zones --output j" \
  '^% korvath-dns zones --output json ?$'

zsh_start "autoload -U compinit && compinit -u -D" 'source <(korvath-dns completion zsh)'
zsh_tab "zsh: the sourced script completes too" "korvath-dns records l" \
  '^% korvath-dns records list ?$'

end_of_checks
