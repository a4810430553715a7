#!/usr/bin/env bash
# tovik-window-tap against the usual peer, ffmpeg's x11grab with libx264 (ultrafast,
# zerolatency, yuv420p, fragmented MP4), recording the same scenes on a private 1920x1080
# display, as users run them (no CPU pinning). The scenes are full-screen text_window
# windows (text_scene.h), 30 pictures a second:
#   document  a document scrolled in half-second gestures, 3 lines a picture on average
#             (slides, documents and code shared in a meeting: the common case)
#   terminal  a terminal printing 8 lines of random characters a picture (every picture
#             changes everywhere: the worst case for text)
#   static    the document standing still
#   grid      a video call's gallery: four camera pictures (a person swaying, the camera
#             drifting, sensor noise), every picture changing everywhere
#   busy      the terminal with BUSY_LOOPS (2) busy loops (python) from before the
#             baseline to the end of the scene's rounds, as when a build or a browser
#             keeps the machine busy: what the encoder does when it cannot keep up. Two
#             loops fill the two cores of the machines the tap is made for; on a machine
#             with more cores, BUSY_LOOPS=$(nproc) keeps every core as busy
# Each scene runs ROUNDS (3) rounds of [seconds] (20) each; a round measures the scene
# alone (the baseline of the X server's CPU), then both programs one after the other, in
# turns (tap first in odd rounds, ffmpeg first in even ones). Figures are over all rounds.
#
# For each program:
# - pictures/s: pictures in its recording (decoded); distinct/s: different pictures among
#   them (every picture carries its number, so the peer's repeats of an unchanged window
#   count once); "unreadable" counts pictures whose number did not read back;
# - CPU: its own (every thread, from the scheduler's account /proc/<pid>/task/*/schedstat)
#   plus what the X server spent beyond the baseline meanwhile, in % of one core;
# - peak RSS (VmHWM) and bytes/s written to stdout;
# - SSIM of the recording against the lossless pictures: each decoded picture's number
#   names the picture the window showed, which text_window --reference draws again exactly
#   (bench/scene_quality.py; about SAMPLES (40) pictures per recording and round are
#   compared, each weighed by the time it is shown: the tap shows a picture until the next
#   one, ffmpeg repeats it). Both programs are judged against the same truth, whatever
#   pictures they caught; the two recordings are not compared with each other, since each
#   is lossy and they never show the same pictures at the same times.
# Then the ratios tap / ffmpeg, per round for CPU, and the goals: document CPU <= 0.6 x
# and bytes <= 0.2 x ffmpeg's at SSIM >= ffmpeg's; terminal CPU <= 0.6 x and busy CPU
# <= 0.8 x ffmpeg's; distinct pictures >= 0.95 x ffmpeg's (and at most 30/s) on every
# scene; static CPU <= 0.05 x ffmpeg's; peak RSS <= 120 MiB. The grid's CPU and bytes are
# reported against ffmpeg's. The load average before and after each scene is printed with
# it: on a machine that other work keeps busy, the figures say what that load allowed.
#
#   bench/window_peer.sh [seconds]     (programs from $TOVIK_BUILD_DIR/bin, default
#                                       build/bin; SCENES="document terminal static
#                                       grid busy", BUSY_LOOPS=2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TOVIK_BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin"
seconds="${1:-20}"
rounds="${ROUNDS:-3}"
samples="${SAMPLES:-40}"
scenes="${SCENES:-document terminal static grid busy}"
busy_loops="${BUSY_LOOPS:-2}"
case "$busy_loops" in
  ''|*[!0-9]*|0) echo "window_peer: BUSY_LOOPS must be a count of 1 or more" >&2; exit 64 ;;
esac
for program in tovik-window-tap text_window; do
  [ -x "$bin/$program" ] || { echo "window_peer: $bin/$program is not built" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tovik-window-peer.XXXXXX)"
window_pid=""
run_pid=""
loop_pids=""
cleanup() {
  [ -z "$run_pid" ] || kill -KILL "$run_pid" 2>/dev/null || true
  [ -z "$loop_pids" ] || kill -KILL $loop_pids 2>/dev/null || true
  [ -z "$window_pid" ] || kill -TERM "$window_pid" 2>/dev/null || true
  "$root/scripts/env/display" stop "$work/display" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

eval "$("$root/scripts/env/display" start "$work/display")"
export DISPLAY
xserver_pid="$(cat "$work/display/xvfb.pid")"
# The pointer out of the way: x11grab draws it into its pictures.
xdotool mousemove 1919 1079

# The number of pictures the scene window has painted (it prints it on SIGUSR1).
window_frames() {
  local before; before="$(wc -l <"$work/window.frames")"
  kill -USR1 "$window_pid"
  for _ in $(seq 100); do
    [ "$(wc -l <"$work/window.frames")" -gt "$before" ] && break
    sleep 0.01
  done
  tail -1 "$work/window.frames"
}

# CPU time in ns of every thread of a process, from the scheduler's per-thread account.
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'
}

now_ns() { date +%s%N; }

# Runs a command (none: the scene alone) for $seconds with stdout to $work/<label>.out and
# sets: elapsed_ns, own_ns (its CPU), xserver_ns (the X server's CPU meanwhile), rss_kib
# (its peak RSS) and changes (pictures the window painted meanwhile). Then stops it with
# SIGTERM and waits for it.
measure() {
  local label="$1"; shift
  local first x0 t0
  first="$(window_frames)"
  x0="$(cpu_ns "$xserver_pid")"
  t0="$(now_ns)"
  own_ns=0; rss_kib=0
  if [ $# -gt 0 ]; then
    "$@" </dev/null >"$work/$label.out" 2>"$work/$label.err" &
    run_pid=$!
  fi
  sleep "$seconds"
  if [ -n "$run_pid" ]; then
    own_ns="$(cpu_ns "$run_pid")"
    rss_kib="$(awk '/^VmHWM:/ { print $2 }' "/proc/$run_pid/status")"
  fi
  xserver_ns=$(( $(cpu_ns "$xserver_pid") - x0 ))
  elapsed_ns=$(( $(now_ns) - t0 ))
  changes=$(( $(window_frames) - first ))
  if [ -n "$run_pid" ]; then
    kill -TERM "$run_pid"
    wait "$run_pid" || true
    run_pid=""
  fi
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

# Appends one measurement to $work/results: scene round label elapsed_ns own_ns xserver_ns
# rss_kib bytes changes pictures distinct unreadable compared ssim_y ssim_all.
record() {
  local scene="$1" round="$2" label="$3" quality="${4:-}"
  local bytes=0 fields="0 0 0 0 0 0"
  if [ -n "$quality" ]; then
    bytes="$(stat -c %s "$work/$label.out")"
    fields="$(/usr/bin/python3 -c 'import json, sys
q = json.loads(sys.argv[1])
print(q["pictures"], q["distinct"], q["unreadable"], q["compared"], q["ssim_y"] or 0,
      q["ssim_all"] or 0)' "$quality")"
  fi
  echo "$scene $round $label $elapsed_ns $own_ns $xserver_ns $rss_kib $bytes $changes $fields" \
    >>"$work/results"
}

# What the recording in <mp4> shows, as scene_quality.py's JSON.
quality() {
  local every=$(( seconds * 30 / samples )); [ "$every" -ge 1 ] || every=1
  /usr/bin/python3 "$root/bench/scene_quality.py" "$bin/text_window" "$scene_kind" \
    "$scene_lines" "$1" "$every"
}

run_tap() {
  measure tap "$bin/tovik-window-tap"
  strip_records "$work/tap.out" "$work/tap.mp4"
  record "$scene_name" "$1" tap "$(quality "$work/tap.mp4")"
}

run_peer() {
  measure ffmpeg ffmpeg -hide_banner -loglevel error -f x11grab -framerate 30 \
    -video_size 1920x1080 -i "$DISPLAY" -c:v libx264 -preset ultrafast -tune zerolatency \
    -pix_fmt yuv420p -f mp4 -movflags frag_keyframe+empty_moov -
  record "$scene_name" "$1" ffmpeg "$(quality "$work/ffmpeg.out")"
}

summarise() {
  awk -v scene="$1" -v title="$2" -v load="$3" -v rounds="$rounds" -v seconds="$seconds" '
    $1 != scene { next }
    {
      l = $3; r = $2
      elapsed[l] += $4 / 1e9; own[l] += $5 / 1e9; x[l] += $6 / 1e9
      if ($7 > rss[l]) rss[l] = $7
      bytes[l] += $8; changes += $9; span += $4 / 1e9
      pictures[l] += $10; distinct[l] += $11; unreadable[l] += $12
      compared[l] += $13; ssimy[l] += $13 * $14; ssima[l] += $13 * $15
      relapsed[l, r] = $4 / 1e9; rown[l, r] = $5 / 1e9; rx[l, r] = $6 / 1e9
    }
    function cpu(l) { return 100 * (own[l] + x[l] - base * elapsed[l]) / elapsed[l] }
    function extra(l) { return 100 * (x[l] - base * elapsed[l]) / elapsed[l] }
    function roundcpu(l, r, b) { return (rown[l, r] + rx[l, r] - b * relapsed[l, r]) / relapsed[l, r] }
    function ratio(a, b) { return b > 0 ? a / b : 0 }
    function verdict(ok) { return ok ? "met" : "NOT met" }
    END {
      base = x["baseline"] / elapsed["baseline"]
      printf "== %s, 1920x1080, %d x %d s; window painted %.1f pictures/s; X server alone %.1f %%\n",
        title, rounds, seconds, changes / span, 100 * base
      printf "load average (1 min) before and after: %s\n", load
      printf "%-17s %8s %9s %8s %6s %7s %8s %8s %7s %8s %10s\n", "", "pict/s", "distinct/s",
        "CPU %", "own", "X extra", "RSS MiB", "kB/s", "SSIM Y", "SSIM all", "unreadable"
      n = split("tap ffmpeg", labels, " ")
      names["tap"] = "tovik-window-tap"; names["ffmpeg"] = "ffmpeg x11grab"
      for (i = 1; i <= n; ++i) {
        l = labels[i]
        printf "%-17s %8.1f %9.2f %8.1f %6.1f %7.1f %8.1f %8.1f %7.4f %8.4f %10d\n", names[l],
          pictures[l] / elapsed[l], distinct[l] / elapsed[l], cpu(l), 100 * own[l] / elapsed[l],
          extra(l), rss[l] / 1024, bytes[l] / elapsed[l] / 1000,
          ratio(ssimy[l], compared[l]), ratio(ssima[l], compared[l]), unreadable[l]
      }
      per = ""
      for (r = 1; r <= rounds; ++r) {
        b = rx["baseline", r] / relapsed["baseline", r]
        per = per sprintf(" %.3f", ratio(roundcpu("tap", r, b), roundcpu("ffmpeg", r, b)))
      }
      cpuratio = ratio(cpu("tap"), cpu("ffmpeg"))
      byteratio = ratio(bytes["tap"] / elapsed["tap"], bytes["ffmpeg"] / elapsed["ffmpeg"])
      distinctratio = ratio(distinct["tap"] / elapsed["tap"], distinct["ffmpeg"] / elapsed["ffmpeg"])
      tapssim = ratio(ssimy["tap"], compared["tap"]); peerssim = ratio(ssimy["ffmpeg"], compared["ffmpeg"])
      printf "tap / ffmpeg: CPU %.3f (per round:%s), bytes %.3f, distinct pictures %.3f\n",
        cpuratio, per, byteratio, distinctratio
      if (scene == "document") {
        printf "goal CPU <= 0.6 x ffmpeg: %s; bytes <= 0.2 x ffmpeg: %s; SSIM Y >= ffmpeg: %s\n",
          verdict(cpuratio <= 0.6), verdict(byteratio <= 0.2), verdict(tapssim >= peerssim)
      }
      if (scene == "static") printf "goal CPU <= 0.05 x ffmpeg: %s\n", verdict(cpuratio <= 0.05)
      if (scene == "terminal") printf "goal CPU <= 0.6 x ffmpeg: %s\n", verdict(cpuratio <= 0.6)
      if (scene == "busy") printf "goal CPU <= 0.8 x ffmpeg: %s\n", verdict(cpuratio <= 0.8)
      printf "goal distinct >= 0.95 x ffmpeg and <= 30/s: %s; peak RSS <= 120 MiB: %s\n",
        verdict(distinctratio >= 0.95 && pictures["tap"] / elapsed["tap"] <= 30.5),
        verdict(rss["tap"] <= 120 * 1024)
    }' "$work/results"
}

for scene_name in $scenes; do
  scene_kind="$scene_name"
  case "$scene_name" in
    document) scene_lines=3; title="document scrolling 3 lines a picture" ;;
    terminal) scene_lines=8; title="terminal printing 8 random lines a picture" ;;
    static) scene_lines=3; title="static document" ;;
    grid) scene_lines=1; title="video call grid of four cameras" ;;
    busy) scene_kind=terminal; scene_lines=8
          title="terminal printing 8 random lines a picture, $busy_loops busy loops on $(nproc) cores" ;;
    *) echo "window_peer: unknown scene $scene_name" >&2; exit 64 ;;
  esac
  "$bin/text_window" --scene "$scene_kind" --lines "$scene_lines" --class BenchWindow \
    </dev/null >"$work/window.id" 2>"$work/window.frames" &
  window_pid=$!
  for _ in $(seq 100); do [ -s "$work/window.id" ] && break; sleep 0.05; done
  xdotool windowactivate --sync "$(cat "$work/window.id")"
  sleep 1
  load="$(cut -d" " -f1 /proc/loadavg)"
  if [ "$scene_name" = busy ]; then
    for _ in $(seq "$busy_loops"); do /usr/bin/python3 -c 'while True: pass' & loop_pids="$loop_pids $!"; done
  fi
  for round in $(seq "$rounds"); do
    measure baseline
    record "$scene_name" "$round" baseline
    if [ $((round % 2)) -eq 1 ]; then
      run_tap "$round"; run_peer "$round"
    else
      run_peer "$round"; run_tap "$round"
    fi
  done
  if [ -n "$loop_pids" ]; then
    kill -TERM $loop_pids; wait $loop_pids 2>/dev/null || true; loop_pids=""
  fi
  kill -TERM "$window_pid"; wait "$window_pid" 2>/dev/null || true; window_pid=""
  summarise "$scene_name" "$title" "$load $(cut -d" " -f1 /proc/loadavg)"
done
