# Shared by the scripts: repository root, quiet logging.
TOVIK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TOVIK_ROOT
log() { printf '%s\n' "$*" >&2; }
