#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tavro needs.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libicu-dev libssl-dev libplist-dev libcsv-dev libxml2-dev
  nlohmann-json3-dev libsqlite3-dev libfmt-dev libgumbo-dev libtag1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev curl
  libturbojpeg0-dev libpng-dev libwebp-dev ffmpeg duktape-dev libseccomp-dev
  libglib2.0-dev shared-mime-info
)
# The libFuzzer targets under fuzz/ build only with clang: ./install-dependencies.sh --fuzz
# The download benchmarks compare against aria2c: ./install-dependencies.sh --bench
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --bench) packages+=(aria2) ;;
    *) echo "Unknown option: $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
