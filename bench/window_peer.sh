#!/usr/bin/env bash
# tovik-window-tap against the usual peer, ffmpeg's x11grab with libx264, on a private
# 1920x1080 display: first a full-screen window whose content changes every frame (30
# times a second, the capture rate), then a static one. For each run: pictures per
# second (the output decoded and counted), CPU (utime + stime from /proc, % of one core),
# peak RSS, how often the window's content really changed meanwhile (on a busy machine
# the window itself falls behind), and the CPU ratio tap / ffmpeg. The two programs take
# turns for ROUNDS (3) rounds of [seconds] each and the figures are over all rounds (a
# single run of each swings by 20-30 % on this kind of machine); the ratio of each round
# is printed too.
#
# With the changing window the last lines give the encoder by itself for reference:
# ffmpeg's libx264 with the same settings on raw yuv420p pictures (the tap's own recording
# of that round, decoded by a second ffmpeg whose CPU is not counted, paced at 30 a
# second), in all and for libx264's own threads alone (its main thread also reads the pipe
# and does libx264's serial part). Both programs run this encoder: its cost is a floor
# under either.
#   bench/window_peer.sh [seconds]     (default 20; programs from $TOVIK_BUILD_DIR/bin,
#                                       default build/bin)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${TOVIK_BUILD_DIR:-$root/build}/bin"
seconds="${1:-20}"
rounds="${ROUNDS:-3}"
for program in tovik-window-tap solid_window; do
  [ -x "$bin/$program" ] || { echo "window_peer: $bin/$program is not built" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tovik-window-peer.XXXXXX)"
window_pid=""
run_pid=""
decoder_pid=""
cleanup() {
  [ -z "$run_pid" ] || kill -KILL "$run_pid" 2>/dev/null || true
  [ -z "$decoder_pid" ] || kill -KILL "$decoder_pid" 2>/dev/null || true
  [ -z "$window_pid" ] || kill -TERM "$window_pid" 2>/dev/null || true
  "$root/scripts/env/display" stop "$work/display" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

eval "$("$root/scripts/env/display" start "$work/display")"
export DISPLAY
ticks_per_second="$(getconf CLK_TCK)"

# The number of frames the test window has painted (it prints it on SIGUSR1).
window_frames() {
  local before; before="$(wc -l <"$work/window.frames")"
  kill -USR1 "$window_pid"
  for _ in $(seq 100); do
    [ "$(wc -l <"$work/window.frames")" -gt "$before" ] && break
    sleep 0.01
  done
  tail -1 "$work/window.frames"
}

# utime + stime in clock ticks from a /proc stat file (process or thread).
stat_ticks() {
  local stat; stat="$(cat "$1")" || return 1
  # Fields after "pid (comm)": utime and stime are the 12th and 13th.
  echo "${stat##*) }" | awk '{ print $12 + $13 }'
}

# Runs a command for $seconds with stdout to $work/<label>.out, then reads its CPU time
# and peak RSS from /proc and stops it with SIGTERM. Sets cpu_percent, rss_mib and
# changes (how many times the window's content changed meanwhile).
measure() {
  local label="$1"; shift
  local first; first="$(window_frames)"
  "$@" </dev/null >"$work/$label.out" 2>"$work/$label.err" &
  run_pid=$!
  sleep "$seconds"
  changes=$(( $(window_frames) - first ))
  local ticks
  ticks="$(stat_ticks "/proc/$run_pid/stat")"
  rss_mib="$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$run_pid/status")"
  cpu_percent="$(awk -v t="$ticks" -v hz="$ticks_per_second" -v s="$seconds" \
    'BEGIN { printf "%.1f", 100 * t / hz / s }')"
  # The same for every thread but the main one (for ffmpeg on raw pictures: libx264's own
  # slice and look-ahead threads).
  local task others=0
  for task in /proc/"$run_pid"/task/*; do
    [ "${task##*/}" = "$run_pid" ] && continue
    others=$((others + $(stat_ticks "$task/stat" 2>/dev/null || echo 0)))
  done
  others_percent="$(awk -v t="$others" -v hz="$ticks_per_second" -v s="$seconds" \
    'BEGIN { printf "%.1f", 100 * t / hz / s }')"
  kill -TERM "$run_pid"
  wait "$run_pid" || true
  run_pid=""
}

sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }

count_pictures() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1" | head -1
}

# The tap's records without their 17-byte headers: an initialization segment followed by
# media segments, i.e. a fragmented MP4.
strip_records() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
out, offset = bytearray(), 0
while offset + 17 <= len(data):
    length = int.from_bytes(data[offset:offset + 4], "big")
    out += data[offset + 17:offset + 4 + length]
    offset += 4 + length
open(sys.argv[2], "wb").write(out)
PY
}

# The encoder by itself: ffmpeg's libx264 with the peer's settings encodes the tap's
# pictures of this round ($work/tap.mp4) as raw yuv420p, read at 30 a second. The
# decoding ffmpeg feeds it through a FIFO and is not measured. Sets cpu_percent.
encoder_alone() {
  rm -f "$work/raw"; mkfifo "$work/raw"
  ffmpeg -hide_banner -loglevel error -stream_loop -1 -i "$work/tap.mp4" -f rawvideo \
    -pix_fmt yuv420p -y "$work/raw" </dev/null 2>/dev/null &
  decoder_pid=$!
  measure alone ffmpeg -hide_banner -loglevel error -re -f rawvideo -pix_fmt yuv420p \
    -video_size 1920x1080 -framerate 30 -i "$work/raw" -c:v libx264 -preset ultrafast \
    -tune zerolatency -pix_fmt yuv420p -f mp4 -movflags frag_keyframe+empty_moov -
  kill -TERM "$decoder_pid" 2>/dev/null || true
  wait "$decoder_pid" 2>/dev/null || true
  decoder_pid=""
}

# One scenario: a full-screen window (animated or not), then ROUNDS rounds of the tap and
# ffmpeg in turn. Sums per program: CPU %, pictures, window changes; the largest RSS.
scenario() {
  local name="$1"; shift
  "$bin/solid_window" --class BenchWindow --size 1920x1080 --fullscreen "$@" \
    </dev/null >"$work/window.id" 2>"$work/window.frames" &
  window_pid=$!
  for _ in $(seq 100); do [ -s "$work/window.id" ] && break; sleep 0.05; done
  xdotool windowactivate --sync "$(cat "$work/window.id")"
  sleep 1

  local tap_cpu=0 tap_rss=0 tap_changes=0 tap_pictures=0
  local peer_cpu=0 peer_rss=0 peer_changes=0 peer_pictures=0 per_round=""
  local alone_cpu=0 alone_threads=0 alone_pictures=0
  for _ in $(seq "$rounds"); do
    measure tap "$bin/tovik-window-tap"
    local round_tap="$cpu_percent"
    tap_cpu="$(sum "$tap_cpu" "$cpu_percent")"; tap_rss="$(larger "$tap_rss" "$rss_mib")"
    tap_changes=$((tap_changes + changes))
    strip_records "$work/tap.out" "$work/tap.mp4"
    tap_pictures=$((tap_pictures + $(count_pictures "$work/tap.mp4")))

    measure ffmpeg ffmpeg -hide_banner -loglevel error -f x11grab -framerate 30 \
      -video_size 1920x1080 -i "$DISPLAY" -c:v libx264 -preset ultrafast -tune zerolatency \
      -pix_fmt yuv420p -f mp4 -movflags frag_keyframe+empty_moov -
    peer_cpu="$(sum "$peer_cpu" "$cpu_percent")"; peer_rss="$(larger "$peer_rss" "$rss_mib")"
    peer_changes=$((peer_changes + changes))
    peer_pictures=$((peer_pictures + $(count_pictures "$work/ffmpeg.out")))
    per_round+=" $(awk -v t="$round_tap" -v p="$cpu_percent" 'BEGIN { printf "%.3f", (p > 0 ? t / p : 0) }')"

    if [ "$name" = changing ]; then
      encoder_alone
      alone_cpu="$(sum "$alone_cpu" "$cpu_percent")"
      alone_threads="$(sum "$alone_threads" "$others_percent")"
      alone_pictures=$((alone_pictures + $(count_pictures "$work/alone.out")))
    fi
  done

  kill -TERM "$window_pid"; wait "$window_pid" 2>/dev/null || true; window_pid=""

  echo "== $name window, 1920x1080, $rounds x $seconds s each"
  awk -v s="$((rounds * seconds))" -v n="$rounds" -v tp="$tap_pictures" -v tc="$tap_cpu" \
      -v tr="$tap_rss" -v pp="$peer_pictures" -v pc="$peer_cpu" -v pr="$peer_rss" \
      -v tw="$tap_changes" -v pw="$peer_changes" -v rounds="$per_round" 'BEGIN {
    printf "%-18s %10s %10s %10s %16s\n", "", "pictures/s", "CPU %", "RSS MiB", "window changes/s"
    printf "%-18s %10.1f %10.1f %10.1f %16.1f\n", "tovik-window-tap", tp / s, tc / n, tr, tw / s
    printf "%-18s %10.1f %10.1f %10.1f %16.1f\n", "ffmpeg x11grab", pp / s, pc / n, pr, pw / s
    printf "CPU ratio tap / ffmpeg: %.3f (per round:%s)\n", (pc > 0 ? tc / pc : 0), rounds
  }'
  if [ "$name" = changing ]; then
    awk -v s="$((rounds * seconds))" -v n="$rounds" -v ap="$alone_pictures" -v ac="$alone_cpu" \
        -v at="$alone_threads" -v pc="$peer_cpu" 'BEGIN {
      printf "ffmpeg libx264 on the tap'"'"'s pictures as raw yuv420p: %.1f pictures/s, CPU %.1f %% = %.3f x ffmpeg x11grab\n",
        ap / s, ac / n, (pc > 0 ? ac / pc : 0)
      printf "  of which libx264'"'"'s own threads (slices, look-ahead): %.1f %% = %.3f x ffmpeg x11grab\n",
        at / n, (pc > 0 ? at / pc : 0)
    }'
  fi
}

scenario "changing" --animate 30
scenario "static"
