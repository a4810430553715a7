#!/usr/bin/env bash
# Speaker poll duration on a Meet-like page with 50 and with 200 extra tiles: the speaker
# poller over the AT-SPI backend against a plain uncached libatspi walk of the same page,
# in the same run, on a private display, accessibility bus, page server and Chromium.
#   bench/speakers_peer.sh [build-dir] [polls]
# Prints per page size: the first poll (everything read afresh), then median and p95 of the
# poll duration and the AT-SPI calls per poll once the caches are warm, for both readers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
polls="${2:-60}"
peer="$build/bin/speakers_peer"
[ -x "$peer" ] || { echo "build $peer first" >&2; exit 1; }
env_dir="$root/scripts/env"

work="$(mktemp -d /tmp/tovik-speakers-peer-XXXXXX)"
server_pid=""
cleanup() {
  "$env_dir/chromium" stop "$work/chromium" >/dev/null 2>&1 || true
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; }
  "$env_dir/accessibility" stop "$work/a11y" >/dev/null 2>&1 || true
  "$env_dir/display" stop "$work/display" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export_lines() { while IFS= read -r line; do [ -n "$line" ] && export "${line?}"; done; }
export_lines < <("$env_dir/display" start "$work/display")
export_lines < <("$env_dir/accessibility" start "$work/a11y")
"$env_dir/page-server" "$root/tests/e2e/pages" "$work/state" >"$work/server.out" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do grep -q PORT= "$work/server.out" 2>/dev/null && break; sleep 0.05; done
port="$(sed -n 's/^PORT=//p' "$work/server.out")"
[ -n "$port" ] || { echo "page server did not start" >&2; exit 1; }

set_extra() {
  printf '{"extra": %d, "churn": 0}' "$1" >"$work/state/.meet.json"
  mv "$work/state/.meet.json" "$work/state/meet.google.com.json"
}

# summary <file> <label> <warm-up polls>: the first poll, then median and p95 of the polls
# after the warm-up (the poller keeps values across polls once change events are reliable,
# about a second after it connects).
summary() {
  python3 - "$1" "$2" "$3" <<'PY'
import math, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip() and not line.startswith("#")]
label = sys.argv[2]
warm = [[float(x) for x in row] for row in rows[int(sys.argv[3]):]]
if not rows or not warm:
    sys.exit(print(f"{label:26} no samples"))
ms = sorted(row[0] for row in warm)
median = ms[(len(ms) - 1) // 2] if len(ms) % 2 else (ms[len(ms) // 2 - 1] + ms[len(ms) // 2]) / 2
p95 = ms[max(0, math.ceil(0.95 * len(ms)) - 1)]
calls = sum(row[1] for row in warm) / len(warm)
batches = sum(row[2] for row in warm) / len(warm)
print(f"{label:26} first {float(rows[0][0]):7.1f} ms ({rows[0][1]} calls) | median {median:7.1f} ms"
      f"  p95 {p95:7.1f} ms | {calls:6.0f} calls in {batches:4.1f} batches per poll")
PY
}

set_extra 50
pid="$("$env_dir/chromium" start "$work/chromium" "https://meet.google.com/abc-defg-hij" "$port" \
  | sed -n 's/^CHROMIUM_PID=//p')"
for extra in 50 200; do
  set_extra "$extra"
  sleep 3
  "$peer" poller "$pid" "$polls" 200 >"$work/poller-$extra.txt"
  "$peer" walk "$pid" 6 >"$work/walk-$extra.txt"
  echo "== Meet-like page, $extra extra tiles: $(grep '^#' "$work/walk-$extra.txt" | sed 's/# //') =="
  grep '^#' "$work/poller-$extra.txt" | sed 's/^# /   poller: /' | cut -c1-160
  summary "$work/poller-$extra.txt" "speaker poller (AT-SPI)" 8
  summary "$work/walk-$extra.txt" "plain libatspi walk" 1
done
