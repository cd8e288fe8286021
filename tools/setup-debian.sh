#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks use.
# Safe to run again: packages already present are left as they are. Each
# package says which target needs it; add one only with its user.
set -euo pipefail

packages=(
  gcc g++ cmake ninja-build    # everything
  libexpat1-dev                # mxf_dictionary (XML dictionaries)
  libopenexr-dev libimath-dev  # dpx, movie_model, plugin, host_tests (thread pool, Imath types); movie_codecs (OpenEXR codec)
  zlib1g-dev                   # OpenEXR's CMake package looks it up; host (the PNG images of the round trip); PNG codec tests
  libjpeg62-turbo-dev          # movie_codecs (JPEG codec), bench/movie_codecs_image_bench
  libpng-dev                   # movie_codecs (PNG codec), bench/movie_codecs_image_bench
  pkg-config libavcodec-dev libavutil-dev  # platform_schro (Dirac stand-in over libavcodec), movie_codecs (Dirac)
  libopenjp2-7-dev libcharls-dev  # movie_codecs (JPEG 2000 and JPEG-LS codecs), bench/movie_codecs_image_bench
  libgtest-dev libgmock-dev    # every *_tests executable
  python3                      # tools/dictgen and dictgen_tests
  ffmpeg                       # dpx_tests, movie_mxf_tests, movie_codecs_tests: the independent reader and writer; host_tests: it reads our PNG and WAV; bench/plugin_export_bench: its encoders as peers
  libbenchmark-dev             # bench/ (not built with the sanitizers)
  clang libclang-rt-14-dev     # tests/fuzz: clang with libFuzzer (tools/fuzz.sh)
)

# What is installed, asked of dpkg once: one call for all of them, which
# lists those it knows (a package never installed is not listed at all).
declare -A installed=()
while read -r name state; do
  if [ "$state" = "install ok installed" ]; then installed["${name%%:*}"]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done
if [ "${#missing[@]}" -eq 0 ]; then exit 0; fi

# Another install may be running: its locks are waited for, up to five
# minutes, rather than failed on at once.
lock_seconds=300

# apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout), but not for
# the package lists' lock: update is tried again while another holds it.
update_lists() {
  local waited=0 out
  while true; do
    if out="$("${sudo_cmd[@]}" apt-get update -q 2>&1)"; then
      echo "$out"
      return 0
    fi
    if ! grep -q "Could not get lock" <<<"$out" || [ "$waited" -ge "$lock_seconds" ]; then
      echo "$out" >&2
      return 1
    fi
    if [ "$waited" -eq 0 ]; then echo "waiting for another package manager to finish ..." >&2; fi
    sleep 5
    waited=$((waited + 5))
  done
}

echo "installing the Debian packages that are missing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
update_lists
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout="$lock_seconds" "${missing[@]}"
