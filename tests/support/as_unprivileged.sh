#!/bin/sh
# Runs a test program as an unprivileged user (nobody), for the tests about
# files: as root no permission refuses anything. The user gets a folder of
# its own for the run's temporary folders (TMPDIR, tmux's sockets, HOME),
# removed afterwards. Exit 77 (skipped) where it cannot run, unless CI=true.
#   as_unprivileged.sh TEST_PROGRAM [ARGUMENTS...]
set -u
program=$1
shift

cannot() {
  echo "as_unprivileged: $*" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
}

user=nobody
group=$(id -gn "$user" 2>/dev/null) || cannot "no user $user"
if [ "$(id -u)" != 0 ]; then
  # Already unprivileged: the plain run of the program covers it.
  echo "as_unprivileged: not root; the plain run is already unprivileged" >&2
  exit 77
fi
command -v setpriv >/dev/null || cannot "setpriv is missing (util-linux)"
as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups "$@"; }
# The build and source trees must be open to the user: the tests run the
# programs from there.
as_user test -x "$program" ||
  cannot "$user cannot run $program: build in a folder that every user may enter"

home=$(mktemp -d "${TMPDIR:-/tmp}/calcconv-unprivileged-XXXXXX") || cannot "no temporary folder"
trap 'chmod -R u+rwx "$home"; rm -rf "$home"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkdir "$home/home" "$home/tmp" "$home/tmux" || cannot "no temporary folder"
chown -R "$user:$group" "$home" || cannot "cannot give $home to $user"
chmod -R 700 "$home"
# The user's own home (for the caches of the tools the tests run),
# temporary folders and tmux sockets.
as_user env HOME="$home/home" TMPDIR="$home/tmp" TMUX_TMPDIR="$home/tmux" "$program" "$@"
status=$?
# No temporary folder of a test may be left.
left=$(find "$home/tmp" -mindepth 1 -maxdepth 1 -print | head -5)
if [ -n "$left" ]; then
  echo "as_unprivileged: left behind: $left" >&2
  [ "$status" = 0 ] && status=1
fi
exit "$status"
