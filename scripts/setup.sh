#!/usr/bin/env bash
# Installs what building and testing the library needs (Debian packages),
# asking the package index only when something is missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libsqlite3-dev sqlite3 libgtest-dev libbenchmark-dev binutils
  libical-dev libgmime-3.0-dev python3-icalendar python3-vobject postgresql-15 libpq-dev pgbouncer
  iproute2 nftables)
if [ "${ZIRIZ_FUZZ:-OFF}" = "ON" ]; then packages+=(clang libclang-rt-14-dev); fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
