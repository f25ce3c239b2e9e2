#!/usr/bin/env bash
# Sets up, builds both presets and runs every test of both (native, and Windows under Wine),
# then the threaded tests again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh native windows tsan
status=0
ctest --preset native || status=1
ctest --preset windows || status=1
ctest --preset tsan || status=1
exit $status
