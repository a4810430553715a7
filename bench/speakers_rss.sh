#!/usr/bin/env bash
# Memory of a long speaker run: tovik-audio-tap --speakers 50 follows a Meet-like page with
# 50 extra tiles that changes every second (the speaker moves, a microphone flips, a tile is
# replaced), on a private display, accessibility bus, page server, Chromium and sound
# server. Samples the tap's resident set size every 10 s.
#   bench/speakers_rss.sh [build-dir] [minutes]      (default: 30 minutes)
# Prints the samples, the growth from the end of the first minute (caches filled) to the
# end, and that growth extrapolated to 30 minutes by a least-squares line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
minutes="${2:-30}"
tap="$build/bin/tovik-audio-tap"
[ -x "$tap" ] || { echo "build $tap first" >&2; exit 1; }
env_dir="$root/scripts/env"

work="$(mktemp -d /tmp/tovik-speakers-rss-XXXXXX)"
server_pid=""
tap_pid=""
cleanup() {
  [ -z "$tap_pid" ] || { kill "$tap_pid" 2>/dev/null; wait "$tap_pid" 2>/dev/null || true; }
  "$env_dir/chromium" stop "$work/chromium" >/dev/null 2>&1 || true
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; }
  "$env_dir/sound-server" stop "$work/snd" >/dev/null 2>&1 || true
  "$env_dir/accessibility" stop "$work/a11y" >/dev/null 2>&1 || true
  "$env_dir/display" stop "$work/display" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export_lines() { while IFS= read -r line; do [ -n "$line" ] && export "${line?}"; done; }
export_lines < <("$env_dir/display" start "$work/display")
export_lines < <("$env_dir/accessibility" start "$work/a11y")
pulse="$("$env_dir/sound-server" start "$work/snd")"
"$env_dir/page-server" "$root/tests/e2e/pages" "$work/state" >"$work/server.out" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do grep -q PORT= "$work/server.out" 2>/dev/null && break; sleep 0.05; done
port="$(sed -n 's/^PORT=//p' "$work/server.out")"
[ -n "$port" ] || { echo "page server did not start" >&2; exit 1; }
printf '{"extra": 50, "churn": 1000}' >"$work/state/meet.google.com.json"
"$env_dir/chromium" start "$work/chromium" "https://meet.google.com/abc-defg-hij" "$port" >/dev/null

env "$pulse" "$tap" --speakers 50 >/dev/null 2>"$work/tap.err" &
tap_pid=$!

samples="$work/rss.txt"
end=$(( $(date +%s) + minutes * 60 ))
start=$(date +%s)
while [ "$(date +%s)" -lt "$end" ]; do
  kill -0 "$tap_pid" 2>/dev/null || { echo "the tap ended early:" >&2; tail -3 "$work/tap.err" >&2; exit 1; }
  rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$tap_pid/status")"
  echo "$(( $(date +%s) - start )) $rss" | tee -a "$samples"
  sleep 10
done
rosters="$(grep -c '"speaker-roster"' "$work/tap.err" || true)"
states="$(grep -c '"speaker-state"' "$work/tap.err" || true)"
oks="$(grep -c '"window_state":"ok"' "$work/tap.err" || true)"
echo "# $states state lines ($oks ok), $rosters roster lines"
python3 - "$samples" <<'PY'
import sys
rows = [tuple(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
settled = [(t, kib) for t, kib in rows if t >= 60] or rows
if len(settled) < 2:
    sys.exit(print("# too short to tell"))
n = len(settled)
mean_t = sum(t for t, _ in settled) / n
mean_k = sum(k for _, k in settled) / n
slope = sum((t - mean_t) * (k - mean_k) for t, k in settled) / max(
    1e-9, sum((t - mean_t) ** 2 for t, _ in settled))
print(f"# RSS {settled[0][1] / 1024:.2f} MiB at {settled[0][0]:.0f} s, "
      f"{settled[-1][1] / 1024:.2f} MiB at {settled[-1][0]:.0f} s: "
      f"{(settled[-1][1] - settled[0][1]) / 1024:+.2f} MiB; trend {slope * 1800 / 1024:+.2f} MiB per 30 min")
PY
