#!/usr/bin/env bash
# Installs the Debian packages kelpie_tree needs to build and test. Safe to run again.
set -euo pipefail
packages=(build-essential cmake pkg-config libpq-dev libssl-dev libtomlplusplus-dev libcli11-dev
  libfmt-dev libgtest-dev googletest ninja-build ca-certificates openssl util-linux passwd postgresql-client
  python3)
missing=()
# the test servers come from the npm registry; any Node.js with npm will do
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) == 0 ]] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
