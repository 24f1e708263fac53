#!/usr/bin/env bash
# What `cmake --install` puts in place holds every file the installed README and manual page
# name (docs/..., examples/...), where they name them. Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
doc=$root/usr/share/doc/tarnvale
[ -s "$doc/README.md" ] || { echo "README.md is not installed" >&2; exit 1; }
status=0
for named in $(grep -oE '(docs|examples)/[A-Za-z0-9_./-]+[A-Za-z0-9_]' "$doc/README.md" | sort -u); do
  if [ ! -e "$doc/$named" ]; then
    echo "README.md names $named, which is not installed beside it" >&2
    status=1
  fi
done
for named in $(zcat -f "$root"/usr/share/man/man1/tarnvale.1* | grep -oE '/usr/share/doc/tarnvale/[A-Za-z0-9_./-]+[A-Za-z0-9_]' | sort -u); do
  if [ ! -e "$root$named" ]; then
    echo "tarnvale(1) names $named, which is not installed" >&2
    status=1
  fi
done
exit $status
