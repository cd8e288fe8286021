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
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash tools/setup-debian.sh

build="${VYR_RELEASE_DIR:-$root/build/release}"
jobs="${VYR_JOBS:-$(nproc)}"
# The build's own output only when it fails.
mkdir -p "$build"
build="$(cd "$build" && pwd)"
log="$build/roundtrip-build.log"
echo "building the plug-in and vyr_roundtrip (Release) in $build ..."
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_TESTS=OFF &&
       cmake --build "$build" -j "$jobs" --target vyr_plugin vyr_roundtrip; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "build FAILED (output above, kept in $log)" >&2
  exit 1
fi

cd "$here"
exec "$build/host/vyr_roundtrip" "$build/plugin/vyr.so" "$@"
