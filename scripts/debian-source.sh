#!/usr/bin/env bash
# Fetches Debian source packages.  Sourced after setup.sh.  When the machine
# has no deb-src entries, they are derived from its own Debian deb entries
# (same addresses, suites and keys), so no address is written here.
set -euo pipefail

DEB_SRC_FILE=/etc/apt/sources.list.d/zov-deb-src.sources

has_deb_src() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}

# Every enabled deb822 stanza signed with Debian's archive key, as deb-src,
# and every one-line Debian "deb" entry, as a deb822 stanza of its own.
derive_deb_src() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$DEB_SRC_FILE" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /debian-archive-keyring/ && !/(^|\n)Enabled: *no/ {
           out = ""
           n = split($0, lines, "\n")
           for (i = 1; i <= n; i++) {
             if (lines[i] ~ /^#/) continue
             if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
             out = out lines[i] "\n"
           }
           printf "%s\n", out
         }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    awk '$1 == "deb" && $2 !~ /^\[/ && $2 ~ /debian/ {
           printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $2, $3
           for (i = 4; i <= NF; i++) printf " %s", $i
           printf "\n\n"
         }' "$f"
  done
}

ensure_deb_src() {
  has_deb_src && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "No deb-src entries in the apt sources; as root this script derives them." >&2
    exit 1
  fi
  echo "Adding deb-src entries derived from the apt sources ($DEB_SRC_FILE)" >&2
  derive_deb_src > "$DEB_SRC_FILE"
  if [ ! -s "$DEB_SRC_FILE" ]; then
    rm -f "$DEB_SRC_FILE"
    echo "No Debian deb entries to derive deb-src entries from." >&2
    exit 1
  fi
  apt-get update >/dev/null
}

# debian_source NAME DIR: unpacks the source package NAME under DIR (once)
# and prints the path of its source tree.
debian_source() {
  local name=$1 dir=$2 tree
  mkdir -p "$dir"
  tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)
  if [ -z "$tree" ]; then
    ensure_deb_src
    (cd "$dir" && apt-get source -q "$name" >/dev/null 2>&1) || {
      echo "apt-get source $name failed" >&2; exit 1; }
    tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)
  fi
  echo "$tree"
}
