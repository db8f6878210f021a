#!/usr/bin/env bash
# Runs a program in a mount namespace of its own in which the user database gives this user the
# home folder USER_DATABASE_HOME (a copy of /etc/passwd with that home, bound over it there), so
# that what the program would put into the user's home when HOME is unset lands in that folder and
# never in the real home.
#   USER_DATABASE_HOME=<folder> as-user-database-home.sh <program> [arguments...]
# Exit 77 where this cannot be done (not root, no unshare, the user not in /etc/passwd).
set -euo pipefail
home=${USER_DATABASE_HOME:?USER_DATABASE_HOME names the folder}
uid=$(id -u)
if [ "$uid" -ne 0 ] || ! command -v unshare >/dev/null; then
  echo "as-user-database-home.sh: a mount namespace of its own needs root and unshare" >&2
  exit 77
fi
if ! awk -F: -v uid="$uid" '$3 == uid { found = 1 } END { exit !found }' /etc/passwd; then
  echo "as-user-database-home.sh: user $uid is not in /etc/passwd" >&2
  exit 77
fi
passwd=$(mktemp /tmp/velora-passwd.XXXXXX)
trap 'rm -f "$passwd"' EXIT
awk -F: -v OFS=: -v uid="$uid" -v home="$home" '$3 == uid { $6 = home } { print }' /etc/passwd >"$passwd"
chmod 0644 "$passwd"
unshare --mount --propagation private -- \
  bash -c 'mount --bind "$1" /etc/passwd && shift && exec "$@"' bind "$passwd" "$@"
