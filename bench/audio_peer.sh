#!/usr/bin/env bash
# CPU, wake-ups and memory of tovik-audio-tap against two peers that record the same
# monitor, parec at 10 ms and ffmpeg's pulse input, on each sound server (KINDS, default
# "pulseaudio pipewire": a private PulseAudio, and a private PipeWire with WirePlumber and
# pipewire-pulse). The server plays a 440 Hz tone into its default sink through a 20 ms
# player (a browser-like latency); in each of ROUNDS rounds the server runs DURATION
# seconds with only the player (the baseline), then each recorder alone for DURATION
# seconds, writing to /dev/null. Nothing is pinned: the scheduler places every process as
# on a user's machine. CPU is the recorder's CPU time plus the sound server's extra share
# (its processes' CPU time during the recorder's run minus the round's baseline), both from
# the scheduler's per-thread account, in % of one core, summed over the rounds; the
# tap/parec ratio is also printed per round. Wake-ups are the voluntary context switches of
# all the recorder's threads per second. RSS is the recorder's peak resident set (VmHWM).
# Then, on the same server, the switch time: a second sink B plays 660 Hz and the default
# output alternates between the two (bench/audio_switch_time.py).
#   bench/audio_peer.sh     (DURATION=10, ROUNDS=3: 30 s per recorder; TOVIK_BUILD_DIR=build)
# Goals: tovik-audio-tap at most 0.5 x parec's CPU on each server, at most 60 wake-ups a
# second, at most 10 MiB resident.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
duration="${DURATION:-10}"
rounds="${ROUNDS:-3}"
tap="${TOVIK_BUILD_DIR:-$TOVIK_ROOT/build}/bin/tovik-audio-tap"
[ -x "$tap" ] || { log "no $tap: build first (scripts/build)"; exit 1; }
calc() { awk "BEGIN { print $* }"; }

kinds="${KINDS:-pulseaudio pipewire}"
monitor=tovik_out.monitor

work=""
player=""
player_b=""
cleanup() {
  for p in "$player" "$player_b"; do [ -z "$p" ] || kill -TERM -- "-$p" 2>/dev/null || true; done
  player=""; player_b=""
  [ -z "$work" ] || { "$TOVIK_ROOT/scripts/env/sound-server" stop "$work/snd" || true; rm -rf "$work"; }
  work=""
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A looping 20 ms player of a float32 stereo tone into a sink; prints its process group.
play() {  # play <file> <sink>
  setsid bash -c "while :; do cat '$1'; done | exec pacat --playback --raw --latency-msec=20 \
    --format=float32le --rate=48000 --channels=2 -d $2" </dev/null >/dev/null 2>&1 &
  echo $!
}

# CPU time of a process's threads in microseconds, from the scheduler's own per-thread
# account (utime+stime come in 10 ms ticks, too coarse for a load of 1 %).
cpu_micros() { cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%d", ns / 1000 }'; }
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
# Voluntary context switches of all a process's threads: how often they went to sleep and
# were woken again.
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
# The sound server's processes: PulseAudio, or PipeWire with pipewire-pulse and WirePlumber.
server_micros() { local total=0 pid; for pid in $servers; do total=$((total + $(cpu_micros "$pid"))); done; echo "$total"; }

# CPU time summed over all rounds: the server's own with only the player (baseline), and per
# recorder its own, the server's meanwhile, and its peak RSS (the largest of its rounds).
names=(tovik-audio-tap parec ffmpeg)
declare -A client_micros server_share_micros rss wakes
baseline_micros=0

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
servers=""

measure_baseline() {
  local s0 s1
  s0="$(server_micros)"; sleep "$duration"; s1="$(server_micros)"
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
  local c0 s0 w0 c1 s1 w1 peak
  c0="$(cpu_micros "$pid")"; s0="$(server_micros)"; w0="$(wakeups "$pid")"
  sleep "$duration"
  c1="$(cpu_micros "$pid")"; s1="$(server_micros)"; w1="$(wakeups "$pid")"
  peak="$(peak_kib "$pid")"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  round_micros[$name]=$((c1 - c0 + s1 - s0 - round_baseline))
  client_micros[$name]=$((client_micros[$name] + c1 - c0))
  server_share_micros[$name]=$((server_share_micros[$name] + s1 - s0 - round_baseline))
  wakes[$name]=$((wakes[$name] + w1 - w0))
  [ "$peak" -le "${rss[$name]}" ] || rss[$name]="$peak"
}

run_kind() {
  local kind="$1"
  work="$(mktemp -d /tmp/tovik-bench-XXXX)"
  local line
  while IFS= read -r line; do export "${line?}"; done < <(
    "$TOVIK_ROOT/scripts/env/sound-server" start "$work/snd" 48000 2 --kind "$kind")
  servers=""
  for f in pulse pipewire pipewire-pulse wireplumber; do
    [ ! -f "$work/snd/$f.pid" ] || servers+=" $(cat "$work/snd/$f.pid")"
  done
  /usr/bin/python3 - "$work/a.f32" 440 "$work/b.f32" 660 <<'PY'
import sys, numpy as np
t = np.arange(48000) / 48000
for path, frequency in zip(sys.argv[1::2], sys.argv[2::2]):
    w = np.sin(2 * np.pi * float(frequency) * t)
    np.stack([0.5 * w, 0.3 * w], 1).astype("<f4").tofile(path)
PY
  player="$(play "$work/a.f32" tovik_out)"
  sleep 1
  baseline_micros=0
  round_ratios=""
  for name in "${names[@]}"; do client_micros[$name]=0; server_share_micros[$name]=0; rss[$name]=0; wakes[$name]=0; done

echo "== $kind: each recorder ${rounds} x ${duration} s, interleaved with the baseline, on a 48 kHz"
echo "   stereo null sink playing 440 Hz through a 20 ms player; CPU in % of one core"
for round in $(seq "$rounds"); do
  measure_baseline
  for name in "${names[@]}"; do measure "$name"; done
  round_ratios+=" $(calc "${round_micros[tovik-audio-tap]} / (${round_micros[parec]} > 0 ? ${round_micros[parec]} : 1)")"
done

declare -A total
span="$(calc "$rounds * $duration")"
for name in "${names[@]}"; do
  client="$(calc "100 * ${client_micros[$name]} / 1e6 / $span")"
  share="$(calc "100 * ${server_share_micros[$name]} / 1e6 / $span")"
  total[$name]="$(calc "$client + $share")"
  printf '%-16s client %5.2f %%  server share %5.2f %%  total %5.2f %%  wake-ups %5.1f/s  max RSS %6.1f MiB\n' \
    "$name" "$client" "$share" "${total[$name]}" "$(calc "${wakes[$name]} / $span")" \
    "$(calc "${rss[$name]} / 1024")"
done

ratio() { calc "${total[tovik-audio-tap]} / ${total[$1]}"; }
printf '%s: tovik-audio-tap / parec  CPU %.2f (goal <= 0.50); per round:' "$kind" "$(ratio parec)"
printf ' %.2f' $round_ratios
echo
printf '%s: tovik-audio-tap / ffmpeg CPU %.2f\n' "$kind" "$(ratio ffmpeg)"
printf '%s: tovik-audio-tap wake-ups %.1f/s (goal <= 60), max RSS %.1f MiB (goal <= 10)\n' "$kind" \
  "$(calc "${wakes[tovik-audio-tap]} / $span")" "$(calc "${rss[tovik-audio-tap]} / 1024")"

  pactl load-module module-null-sink sink_name=B rate=48000 channels=2 >/dev/null
  player_b="$(play "$work/b.f32" B)"
  sleep 1
  echo "$kind: switch time (default output change -> first frame of the new sink's tone):"
  /usr/bin/python3 "$TOVIK_ROOT/bench/audio_switch_time.py" "$tap" "${SWITCHES:-6}" | sed "s/^/  /"
  cleanup
}

for kind in $kinds; do run_kind "$kind"; done
