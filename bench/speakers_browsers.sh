#!/usr/bin/env bash
# Speaker poll duration on Firefox against Chromium, on the same Meet-like page with 50 and
# with 200 extra tiles. Each browser has its own private display and accessibility bus (the
# poller follows the first browser a bus lists, and a browser takes the accessibility bus
# its display announces); both run at once on one page server, and the poller is run
# against them in interleaved rounds.
#   bench/speakers_browsers.sh [build-dir] [rounds] [polls-per-round]
# Prints per page size and browser: median and p95 of the poll duration and the AT-SPI calls
# per poll once the caches are warm (the first polls of every round are left out), the time
# a poll spends in its batches of requests and the part of it spent waiting on the browser
# (the batches' time less the poller thread's CPU time in them: what no change in the poller
# can take away), and the ratios of Firefox's medians to Chromium's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-4}"
polls="${3:-25}"
warm_up=8
peer="$build/bin/speakers_peer"
[ -x "$peer" ] || { echo "build $peer first" >&2; exit 1; }
command -v firefox-esr >/dev/null || { echo "firefox-esr is not installed" >&2; exit 1; }
env_dir="$root/scripts/env"

work="$(mktemp -d /tmp/tovik-speakers-browsers-XXXXXX)"
server_pid=""
cleanup() {
  "$env_dir/chromium" stop "$work/chromium" >/dev/null 2>&1 || true
  "$env_dir/firefox" stop "$work/firefox" >/dev/null 2>&1 || true
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; }
  for browser in c f; do
    "$env_dir/accessibility" stop "$work/bus-$browser" >/dev/null 2>&1 || true
    "$env_dir/display" stop "$work/display-$browser" >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export_lines() { while IFS= read -r line; do [ -n "$line" ] && export "${line?}"; done; }
"$env_dir/page-server" "$root/tests/e2e/pages" "$work/state" >"$work/server.out" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do grep -q PORT= "$work/server.out" 2>/dev/null && break; sleep 0.05; done
port="$(sed -n 's/^PORT=//p' "$work/server.out")"
[ -n "$port" ] || { echo "page server did not start" >&2; exit 1; }

# The environment lines of one browser's display and bus, kept in a file per browser.
for browser in c f; do
  "$env_dir/display" start "$work/display-$browser" >"$work/$browser.env"
  (export_lines <"$work/$browser.env"; "$env_dir/accessibility" start "$work/bus-$browser") \
    >>"$work/$browser.env"
done
on_bus() { (export_lines <"$work/$1.env"; shift; "$@"); }

set_extra() {
  printf '{"extra": %d, "churn": 0}' "$1" >"$work/state/.meet.json"
  mv "$work/state/.meet.json" "$work/state/meet.google.com.json"
}

set_extra 50
on_bus c "$env_dir/chromium" start "$work/chromium" "https://meet.google.com/abc-defg-hij" "$port" \
  >/dev/null
on_bus f "$env_dir/firefox" start "$work/firefox" --pages "$port" "$work/state/page-server.crt" \
  "https://meet.google.com:$port/abc-defg-hij" >/dev/null

for extra in 50 200; do
  set_extra "$extra"
  sleep 5
  : >"$work/chromium-$extra.txt"
  : >"$work/firefox-$extra.txt"
  for _ in $(seq "$rounds"); do
    for browser in c f; do
      name=chromium; [ "$browser" = f ] && name=firefox
      on_bus "$browser" "$peer" poller 0 "$polls" 200 | grep -v '^#' | tail -n +"$((warm_up + 1))" \
        >>"$work/$name-$extra.txt"
    done
  done
  echo "== Meet-like page, $extra extra tiles; $rounds interleaved rounds of $polls polls, the first $warm_up of each left out; load: $(cut -d' ' -f1-3 /proc/loadavg) =="
  python3 - "$work/chromium-$extra.txt" "$work/firefox-$extra.txt" <<'PY'
import math, statistics, sys
def stats(path):
    rows = [[float(x) for x in line.split()] for line in open(path) if line.strip()]
    ms = sorted(row[0] for row in rows)
    p95 = ms[max(0, math.ceil(0.95 * len(ms)) - 1)]
    batch = statistics.median(row[3] for row in rows)
    waiting = statistics.median(row[3] - row[4] for row in rows)
    return statistics.median(ms), p95, sum(row[1] for row in rows) / len(rows), len(rows), batch, waiting
medians = {}
waits = {}
for name, path in (("chromium", sys.argv[1]), ("firefox", sys.argv[2])):
    median, p95, calls, count, batch, waiting = stats(path)
    medians[name] = median
    waits[name] = waiting
    print(f"   {name:9} median {median:7.1f} ms  p95 {p95:7.1f} ms | {calls:5.0f} calls per poll | "
          f"in batches {batch:5.1f} ms, of it waiting on the browser {waiting:5.1f} ms | {count} polls")
print(f"   firefox / chromium median: {medians['firefox'] / medians['chromium']:.2f}; "
      f"waiting on the browser: {waits['firefox'] / waits['chromium']:.2f}")
PY
done
