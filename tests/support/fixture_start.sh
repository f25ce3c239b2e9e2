# Sourced by the scripts that make audio fixtures at test time (bash, set -euo pipefail).
# fixture_start NAME OUTPUT_DIR TOOL...: checks that every tool is installed (scripts/setup.sh
# installs them), makes OUTPUT_DIR, and sets $out and $tmp; $tmp is a scratch folder removed
# when the script exits, however it exits.
fixture_start() {
  local name=$1
  out=${2:?usage: $name OUTPUT_DIR}
  shift 2
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
  mkdir -p "$out"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
}
