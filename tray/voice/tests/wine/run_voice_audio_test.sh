#!/usr/bin/env bash
# The voice check against real audio: a private PulseAudio with two null sinks, speech in
# noise played by paplay into one of them, whose monitor Wine captures through IAudioClient;
# the processed playback goes through waveOut into the other, recorded back with parecord and
# compared with the preview export's output for the same recording.
#
# usage: run_voice_audio_test.sh WINE WINESERVER PREFIX BIN_DIR OUT_DIR
set -euo pipefail
wine=$1 wineserver=$2 prefix=$3 bin=$4 out=$5
rm -rf "$out"
mkdir -p "$out"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$(dirname "$0")/pulse_fixture.sh"
# Sound is real-time work: as the Windows audio engine runs its threads with priority, the
# sound server and Wine get theirs here when we may raise it (as root), so that a busy machine
# does not starve the output stream into gaps. Everything started below inherits it.
if [ "$(id -u)" -eq 0 ]; then renice -n -15 -p $$ >/dev/null; fi

play_pid="" rec_pid=""
cleanup() {
  for p in $play_pid $rec_pid; do kill "$p" 2>/dev/null || true; done
  "$wineserver" -k >/dev/null 2>&1 || true
  stop_pulse
}
trap cleanup EXIT

start_pulse "$out/pulse"
make_speech_in_noise "$out"

[ -f "$prefix/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1 || true

winpath() { printf 'Z:%s' "${1//\//\\}"; }
dll=$(winpath "$bin/TessaronVoice.dll")
# One unbroken stream of the sentence in noise, repeated: a new paplay per repetition would put
# a gap of its start-up time (long on a busy machine) into the pauses, and the probe times its
# recording from the pause.
sox "$out/speech-in-noise.wav" -t raw -e signed -b 16 -r 48000 -c 1 - repeat 999 2>/dev/null \
  | pacat -d vc_in --rate=48000 --channels=1 --format=s16le --raw 2>/dev/null &
play_pid=$!

# A busy machine can starve Wine's output stream (digital silence inserted, samples skipped):
# such a run is reported and made again, at most three times. Each run is judged by the same
# bounds, and the meters by every run.
now_ms() { date +%s%3N; }
# recorder_connected PID: the sound server lists a recording stream of that process.
recorder_connected() { pactl list source-outputs 2>/dev/null | grep -q "application.process.id = \"$1\""; }
for attempt in 1 2 3; do
  # Small fragments for the recorder: with parecord's default of two seconds the server hands
  # the monitor over in two-second bursts of blocks on its main thread, the one that also takes
  # Wine's writes, and Wine's 30 ms output stream runs dry during such a burst on a busy
  # machine: a gap in the very stream under test, made by the recorder.
  parecord -d vc_out.monitor --latency-msec=20 --rate=48000 --channels=1 --format=s16le --file-format=wav \
    "$out/played.wav" 2>/dev/null &
  rec_pid=$!
  # The probe starts only once the recorder runs: on a busy machine parecord can connect after
  # the first playback has begun.
  for _ in $(seq 1 250); do recorder_connected "$rec_pid" && break; sleep 0.02; done
  recorder_connected "$rec_pid" || { echo "FAILED: parecord did not connect to the sound server"; exit 1; }
  rc=0
  "$wine" "$bin/voice_check_probe.exe" "Monitor of VoiceCheckIn" "$dll" "$(winpath "$out")" 7F9 12 \
    | tr -d '\r' | tee "$out/probe.txt" || rc=$?
  sleep 0.5
  # The moment the recorder stops places the probe's playback times in the recording.
  recorder_stopped=$(now_ms)
  kill -INT "$rec_pid" 2>/dev/null || true; wait "$rec_pid" 2>/dev/null || true; rec_pid=""
  [ "$rc" -eq 0 ] || { echo "FAILED: probe exit $rc"; exit 1; }
  /usr/bin/python3 "$(dirname "$0")/check_voice_audio.py" meters "$out" || exit 1
  verdict=0
  /usr/bin/python3 "$(dirname "$0")/check_voice_audio.py" playback "$out" "$recorder_stopped" || verdict=$?
  [ "$verdict" -eq 3 ] || break
  echo "attempt $attempt: the output stream was starved; running again"
done
exit "$verdict"
