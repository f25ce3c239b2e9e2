#!/usr/bin/env bash
# The main job: set up, build both deliverables, make a noisy demo recording and clean it up
# with tessaron-voice.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh native windows
./scripts/make-demo-recording.sh demo
echo
./build/native/bin/tessaron-voice "$@" demo/noisy.wav demo/processed.wav
echo
echo "before: demo/noisy.wav   after: demo/processed.wav"
echo "Windows deliverables:"
for f in build/windows/bin/TessaronVoice.dll build/windows/bin/Tessaron.exe; do
  if [ -f "$f" ]; then echo "  $PWD/$f"; fi
done
