#!/usr/bin/env bash
# CPU and memory of tovik-audio-tap against two peers that record the same monitor:
# parec at 10 ms and ffmpeg's pulse input. A private sound server plays a 440 Hz tone;
# in each of ROUNDS rounds the server runs DURATION seconds with only the player (the
# baseline), then each recorder alone for DURATION seconds, writing to /dev/null. CPU is
# the recorder's CPU time plus the sound server's extra share (its CPU time during
# the recorder's run minus the round's baseline), in % of one core, summed over the
# rounds; the tap/parec ratio is also printed per round. RSS is the recorder's peak
# resident set (VmHWM).
# Everything runs on one CPU (CPU, default 1; PIN=0 lets the scheduler place it): at a
# load of 1-2 % the cost of a wake-up depends mostly on whether it crosses CPUs, which on
# a virtual machine swings the server's share of one and the same recorder by 2-3x
# between runs.
#   bench/audio_peer.sh              (DURATION=10, ROUNDS=3: 30 s per recorder; TOVIK_BUILD_DIR=build)
# Goals: tovik-audio-tap at most 0.7 x parec's CPU, and at most 10 MiB resident.
set -euo pipefail
if [ "${PIN:-1}" = 1 ] && [ -z "${TOVIK_BENCH_PINNED:-}" ]; then
  TOVIK_BENCH_PINNED=1 exec taskset -c "${CPU:-1}" "$0" "$@"
fi
source "$(dirname "$0")/../scripts/lib.sh"
duration="${DURATION:-10}"
rounds="${ROUNDS:-3}"
tap="${TOVIK_BUILD_DIR:-$TOVIK_ROOT/build}/bin/tovik-audio-tap"
[ -x "$tap" ] || { log "no $tap: build first (scripts/build)"; exit 1; }
calc() { awk "BEGIN { print $* }"; }

work="$(mktemp -d /tmp/tovik-bench-XXXX)"
player=""
cleanup() {
  [ -z "$player" ] || kill -TERM -- "-$player" 2>/dev/null || true
  "$TOVIK_ROOT/scripts/env/sound-server" stop "$work/snd" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export "$("$TOVIK_ROOT/scripts/env/sound-server" start "$work/snd" 48000 2)"
server="$(cat "$work/snd/pulse.pid")"
monitor=tovik_out.monitor

/usr/bin/python3 - "$work/tone.f32" <<'PY'
import sys, numpy as np
t = np.arange(48000) / 48000
w = np.sin(2 * np.pi * 440 * t)
np.stack([0.5 * w, 0.3 * w], 1).astype("<f4").tofile(sys.argv[1])
PY
setsid bash -c "while :; do cat '$work/tone.f32'; done | exec pacat --playback --raw \
  --format=float32le --rate=48000 --channels=2 -d tovik_out" </dev/null >/dev/null 2>&1 &
player=$!
sleep 1

# CPU time of a process's threads in microseconds, from the scheduler's own per-thread
# account (utime+stime come in 10 ms ticks, too coarse for a load of 1 %).
cpu_micros() { cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%d", ns / 1000 }'; }
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

# CPU time summed over all rounds: the server's own with only the player (baseline), and per
# recorder its own, the server's meanwhile, and its peak RSS (the largest of its rounds).
names=(tovik-audio-tap parec ffmpeg)
declare -A client_micros server_micros rss
baseline_micros=0
for name in "${names[@]}"; do client_micros[$name]=0; server_micros[$name]=0; rss[$name]=0; done

command_of() {
  case "$1" in
    tovik-audio-tap) echo "$tap" ;;
    parec) echo "parec --latency-msec=10 --format=float32le --channels=1 --rate=48000 -d $monitor --raw" ;;
    ffmpeg) echo "ffmpeg -nostdin -loglevel error -f pulse -i $monitor -ac 1 -ar 48000 -f f32le -" ;;
  esac
}

# This round's figures: the server's baseline CPU, and per recorder its CPU in all (us).
round_baseline=0
declare -A round_micros
round_ratios=""

measure_baseline() {
  local s0 s1
  s0="$(cpu_micros "$server")"; sleep "$duration"; s1="$(cpu_micros "$server")"
  round_baseline=$((s1 - s0))
  baseline_micros=$((baseline_micros + round_baseline))
}

measure() {
  local name="$1"
  # shellcheck disable=SC2046
  $(command_of "$name") </dev/null >/dev/null 2>"$work/$name.log" &
  local pid=$!
  sleep 1  # start-up and the server's first buffers are not what is compared
  kill -0 "$pid" 2>/dev/null || { log "$name exited early:"; cat "$work/$name.log" >&2; exit 1; }
  local c0 s0 c1 s1 peak
  c0="$(cpu_micros "$pid")"; s0="$(cpu_micros "$server")"
  sleep "$duration"
  c1="$(cpu_micros "$pid")"; s1="$(cpu_micros "$server")"
  peak="$(peak_kib "$pid")"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  round_micros[$name]=$((c1 - c0 + s1 - s0 - round_baseline))
  client_micros[$name]=$((client_micros[$name] + c1 - c0))
  server_micros[$name]=$((server_micros[$name] + s1 - s0))
  [ "$peak" -le "${rss[$name]}" ] || rss[$name]="$peak"
}

echo "each recorder ${rounds} x ${duration} s, interleaved with the baseline, on a 48 kHz stereo null"
echo "sink playing 440 Hz; CPU in % of one core"
for round in $(seq "$rounds"); do
  measure_baseline
  for name in "${names[@]}"; do measure "$name"; done
  round_ratios+=" $(calc "${round_micros[tovik-audio-tap]} / (${round_micros[parec]} > 0 ? ${round_micros[parec]} : 1)")"
done

declare -A total
span="$(calc "$rounds * $duration")"
for name in "${names[@]}"; do
  client="$(calc "100 * ${client_micros[$name]} / 1e6 / $span")"
  share="$(calc "100 * (${server_micros[$name]} - $baseline_micros) / 1e6 / $span")"
  total[$name]="$(calc "$client + $share")"
  printf '%-16s client %5.2f %%  server share %5.2f %%  total %5.2f %%  max RSS %6.1f MiB\n' \
    "$name" "$client" "$share" "${total[$name]}" "$(calc "${rss[$name]} / 1024")"
done

ratio() { calc "${total[tovik-audio-tap]} / ${total[$1]}"; }
printf 'tovik-audio-tap / parec  CPU %.2f (goal <= 0.70); per round:' "$(ratio parec)"
printf ' %.2f' $round_ratios
echo
printf 'tovik-audio-tap / ffmpeg CPU %.2f\n' "$(ratio ffmpeg)"
printf 'tovik-audio-tap max RSS %.1f MiB (goal <= 10)\n' "$(calc "${rss[tovik-audio-tap]} / 1024")"
