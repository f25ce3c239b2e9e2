#!/usr/bin/env bash
# Sets up, builds both presets and runs every test of both (native, and Windows under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh native windows
status=0
ctest --preset native || status=1
ctest --preset windows || status=1
exit $status
