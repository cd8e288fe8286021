#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in and the
# harness host optimised (Release, no sanitizers) under build/release, and
# renders a test movie (a moving pattern with a tone, stereo 48 kHz) through
# the plug-in, imports it back and checks it. Arguments go to vyr_roundtrip
# (codec, bit depth, quality or lossless, size, frames, rate, output folder;
# --import FILE imports a movie as it stands; --help lists them); without
# any it renders 60 frames of 640x360 at 29.97 fps, lossless, with the codec
# the plug-in picks. The frames and the sound it read back are in
# roundtrip-out/ (frame-NNNN.png, sound.wav) unless --out says otherwise.
# vyr_roundtrip runs in the folder the script was run from, so that
# relative paths (--import, --out, the default roundtrip-out) are the
# user's; the build happens in the project's root.
set -euo pipefail
here="$PWD"
# The usage names this script as its user ran it, and no plug-in: the
# script gives that.
export VYR_ROUNDTRIP_AS="bash $0"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build="${VYR_RELEASE_DIR:-$root/build/release}"
jobs="${VYR_JOBS:-$(nproc)}"
program="$build/host/vyr_roundtrip"
plugin="$build/plugin/vyr.so"

# A usage error, or --help (-h), comes back at once from a vyr_roundtrip built
# before, with nothing installed or built first. A fresh clone has none,
# and one built before its options or its main last changed may take
# others: there the build comes first, and the program built checks them.
current=yes
for source in host/vyr_roundtrip.cpp host/TripOptions.cpp host/TripOptions.h host/CommandLine.cpp \
  host/CommandLine.h; do
  [ "$program" -nt "$source" ] || current=no
done
if [ -x "$program" ] && [ "$current" = yes ]; then
  for arg in "$@"; do
    if [ "$arg" = --help ] || [ "$arg" = -h ]; then exec "$program" --help; fi
  done
  # 2 is a usage error, said with the usage; 1 a run refused before it
  # writes anything (a movie named as a file it writes, an output folder
  # that holds files of those names that runs did not leave as they are),
  # with nothing installed or built for it. A program that cannot start
  # at all (a library it links gone: 127) is set up and built again below.
  # Arguments that are good go on quietly: the user asked for a run, which
  # follows, not for the check, whose line would only stand before it.
  status=0
  said="$(cd "$here" && "$program" "$plugin" --check-usage "$@" 2>&1)" || status=$?
  if [ "$status" -eq 2 ] || [ "$status" -eq 1 ]; then printf '%s\n' "$said" >&2; exit "$status"; fi
fi

bash tools/setup-debian.sh

# The build's own output only when it fails; on a terminal, its progress
# on one line. What is built is said once the build's first line shows
# that something is: ninja's "no work to do", and the check of the
# globbed folders it runs before it at every build, are no work.
mkdir -p "$build"
build="$(cd "$build" && pwd)"
log="$build/roundtrip-build.log"
show_progress() {
  local line shown="" building="" said=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    case "$line" in
      "ninja: no work to do." | *"] Re-checking globbed directories...") continue ;;
    esac
    if [ -z "$said" ]; then
      echo "building the plug-in and vyr_roundtrip (Release) in $build ..."
      said=1
    fi
    [ -t 1 ] || continue
    if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      printf '\rbuilding: step %s of %s\033[K' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
      shown=1 building=1
    elif [ -z "$building" ] && [[ "$line" == "-- "* ]]; then
      printf '\rconfiguring: %.60s\033[K' "${line#-- }"
      shown=1
    fi
  done
  if [ -n "$shown" ]; then printf '\r\033[K'; fi
}
: >"$log"
export NINJA_STATUS="[%f/%t] "
status=0
# Configured once; the build configures again when a CMakeLists.txt changes.
{ { [ -f "$build/build.ninja" ] ||
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_TESTS=OFF; } &&
  cmake --build "$build" -j "$jobs" --target vyr_plugin vyr_roundtrip; } 2>&1 | show_progress || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "build FAILED (output above, kept in $log)" >&2
  exit 1
fi

cd "$here"
exec "$program" "$plugin" "$@"
