#!/usr/bin/env bash
# The Debian package, installed as a user gets it: dpkg installs the .deb into a throw-away root
# (never into the system: this runs on developers' machines too), and everything below uses the
# installed files alone:
#   - the package holds exactly the programs, completions, manual pages and documents;
#   - lintian finds no error or warning beyond the package's own overrides;
#   - both programs run and print the package's version, `man` finds and renders both pages;
#   - an interactive bash with bash-completion completes `korvath-dns rec<TAB>` from the installed
#     completion file, found by bash-completion's own loader;
#   - `dpkg -r` leaves no file behind.
#
#   tests/package_test.sh <deb>
#
# Exits with 77 (skipped) when the .deb has not been made (make package) or a tool is missing
# (make deps).
set -euo pipefail
deb=$1

if [ ! -f "$deb" ]; then
  echo "skipped: $deb has not been made (make package)"
  exit 77
fi
deb=$(realpath "$deb")  # the checks below run in other folders
. "$(dirname "$0")/support/checks.sh"
skip_without dpkg dpkg-deb man bash tmux lintian
skip_without_bash_completion
# dpkg wants to be root to give the files their owners; outside CI it gets a pretend root.
as_root=()
if [ "$(id -u)" != 0 ]; then
  command -v fakeroot >/dev/null || { echo "skipped: fakeroot is not installed (make deps)"; exit 77; }
  as_root=(fakeroot)
fi

work=$(mktemp -d)
tmux_socket=$work/tmux.sock
cleanup() {
  [ -S "$tmux_socket" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT


# --- the package itself -------------------------------------------------------------------------

expect "the package's files" "./usr/bin/korvath-dns
./usr/bin/korvath-sandbox
./usr/share/bash-completion/completions/korvath-dns
./usr/share/doc/korvath-dns/changelog.gz
./usr/share/doc/korvath-dns/copyright
./usr/share/doc/korvath-dns/examples/.env.example
./usr/share/fish/vendor_completions.d/korvath-dns.fish
./usr/share/lintian/overrides/korvath-dns
./usr/share/man/man1/korvath-dns.1.gz
./usr/share/man/man1/korvath-sandbox.1.gz
./usr/share/zsh/vendor-completions/_korvath-dns" \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
expect "libcurl4 is a dependency" "yes" \
  "$(dpkg-deb -f "$deb" Depends | grep -q 'libcurl4 (>= 7.85.0)' && echo yes)"

# The package's own overrides say what it does on purpose; anything else fails.
if lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "ok    lintian"
else
  printf 'FAIL  lintian\n%s\n' "$lintian_out"
  failures=$((failures + 1))
fi

# --- installed into a throw-away root -----------------------------------------------------------

root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/status"
# The root has no libc or libcurl of its own: the programs run on the system's.
dpkg_in_root() {
  # dpkg checks that the programs it may run are there, in the folders of root's PATH.
  PATH=$PATH:/usr/sbin:/sbin "${as_root[@]}" dpkg --root="$root" --log="$work/dpkg.log" --force-depends \
    --force-not-root --force-script-chrootless --path-include='/usr/share/man/*' \
    --path-include='/usr/share/doc/*' "$@"
}
dpkg_in_root -i "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL  dpkg -i"; exit 1; }

bin=$root/usr/bin
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
cd "$HOME"

# The package's version, then the commit of the sources when they were a git checkout.
version=$(dpkg-deb -f "$deb" Version)
for program in korvath-dns korvath-sandbox; do
  printed=$("$bin/$program" --version)
  expect "$program --version" "$program $version" "${printed%+g*}"
done

export MANPATH=$root/usr/share/man MANPAGER=cat MANWIDTH=100
for page in korvath-dns korvath-sandbox; do
  expect "man finds $page" "$root/usr/share/man/man1/$page.1.gz" "$(man -w "$page")"
done
expect "man korvath-dns renders" "KORVATH-DNS(1)" "$(man korvath-dns 2>&1 | head -1 | cut -d' ' -f1)"
expect "the page lists the commands" "2" \
  "$(man korvath-dns 2>/dev/null | grep -cE '^ +korvath-dns records (set|delete)$')"
expect "the page says where the example settings file is" "1" \
  "$(man korvath-dns 2>/dev/null | grep -c '^ */usr/share/doc/korvath-dns/examples/\.env\.example$')"
expect "the example settings file is installed" "yes" \
  "$(grep -q '^KORVATH_TOTP_SECRET=' "$root/usr/share/doc/korvath-dns/examples/.env.example" && echo yes)"
expect "man korvath-sandbox renders" "KORVATH-SANDBOX(1)" \
  "$(man korvath-sandbox 2>&1 | head -1 | cut -d' ' -f1)"

# An interactive bash as a Debian login gives it: bash-completion switched on in the start-up
# file, and nothing else. bash-completion's loader looks for the completion file under each
# folder of XDG_DATA_DIRS, /usr/share on a real system, the root's usr/share here.
printf '%s\n' "source $bash_completion" 'PS1="$ "' >"$work/bashrc"
tmux -S "$tmux_socket" -f /dev/null new-session -d -x 160 -y 20 \
  "env PATH=$bin:/usr/bin:/bin XDG_DATA_DIRS=$root/usr/share bash --noprofile --rcfile $work/bashrc -i"
screen_shows() {  # <pattern>: waits up to ten seconds
  for _ in $(seq 100); do
    tmux -S "$tmux_socket" capture-pane -p | grep -qE -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
screen_shows '^\$ ?$' || { echo "FAIL  bash did not start"; exit 1; }
tmux -S "$tmux_socket" send-keys -l "korvath-dns rec"
tmux -S "$tmux_socket" send-keys Tab
if screen_shows '^\$ korvath-dns records ?$'; then
  echo "ok    bash completes korvath-dns rec<TAB>"
else
  printf 'FAIL  bash completes korvath-dns rec<TAB>\n--- screen:\n%s\n---\n' \
    "$(tmux -S "$tmux_socket" capture-pane -p)"
  failures=$((failures + 1))
fi

# --- removed -------------------------------------------------------------------------------------

dpkg_in_root -r korvath-dns >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log"; echo "FAIL  dpkg -r"; exit 1; }
expect "dpkg -r leaves no file" "" \
  "$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print)"

end_of_checks
