#!/usr/bin/env bash
# Installs the Debian packages the artwork generator needs. Quiet and fast when
# everything is already there; only touches apt when something is missing.
set -euo pipefail

packages=(
    povray
    python3
    python3-numpy
    python3-scipy
    python3-pil
    fonts-liberation
    fonts-dejavu-core
    optipng
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    if [ "$status" != "installed" ]; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-art-deps: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
