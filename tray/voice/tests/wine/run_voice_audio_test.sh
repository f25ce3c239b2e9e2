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
mkdir -p "$out/pulse"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PULSE_RUNTIME_PATH=$out/pulse XDG_RUNTIME_DIR=$out/pulse PULSE_SERVER=unix:$out/pulse/native
export HOME=$out/pulse

pulse_pid="" play_pid="" rec_pid=""
cleanup() {
  for p in $play_pid $rec_pid; do kill "$p" 2>/dev/null || true; done
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; wait "$pulse_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

pulseaudio -n --daemonize=no --use-pid-file=false --exit-idle-time=-1 \
  -L "module-native-protocol-unix socket=$out/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=vc_in rate=48000 channels=1 sink_properties=device.description=VoiceCheckIn" \
  -L "module-null-sink sink_name=vc_out rate=48000 channels=1 sink_properties=device.description=VoiceCheckOut" \
  >"$out/pulse/log" 2>&1 &
pulse_pid=$!
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink vc_out
pactl set-default-source vc_in.monitor

# Speech in quiet noise, with pauses: sentences of espeak-ng, pink noise 44 dB below full scale.
espeak-ng -v ru -s 150 -w "$out/speech-raw.wav" "Проверка голоса. Раз, два, три. Сравните до и после." 2>/dev/null
sox "$out/speech-raw.wav" -r 48000 -c 1 -b 16 "$out/speech.wav" norm -3 pad 1.2 1.2
len=$(soxi -D "$out/speech.wav")
sox -n -r 48000 -c 1 -b 16 "$out/noise.wav" synth "$len" pinknoise vol -44dB
sox -m -v 1 "$out/speech.wav" -v 1 "$out/noise.wav" "$out/speech-in-noise.wav"

[ -f "$prefix/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1 || true

parecord -d vc_out.monitor --rate=48000 --channels=1 --format=s16le --file-format=wav "$out/played.wav" 2>/dev/null &
rec_pid=$!
( while true; do paplay -d vc_in "$out/speech-in-noise.wav" 2>/dev/null || exit 0; done ) &
play_pid=$!

winpath() { printf 'Z:%s' "${1//\//\\}"; }
rc=0
"$wine" "$bin/voice_check_probe.exe" "Monitor of VoiceCheckIn" "$(winpath "$bin/TessaronVoice.dll")" \
  "$(winpath "$out")" 7F9 12 | tr -d '\r' | tee "$out/probe.txt" || rc=$?
kill "$play_pid" 2>/dev/null || true; wait "$play_pid" 2>/dev/null || true; play_pid=""
sleep 0.5
kill -INT "$rec_pid" 2>/dev/null || true; wait "$rec_pid" 2>/dev/null || true; rec_pid=""
[ "$rc" -eq 0 ] || { echo "FAILED: probe exit $rc"; exit 1; }

/usr/bin/python3 - "$out" <<'PY'
import sys, wave, numpy as np
out = sys.argv[1]
def load(p):
    with wave.open(p) as w:
        assert w.getframerate() == 48000 and w.getnchannels() == 1 and w.getsampwidth() == 2, p
        return np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64) / 32768.0
probe = dict(kv.split('=', 1) for line in open(f'{out}/probe.txt') for kv in line.split() if '=' in kv)
failures = 0
def check(what, ok):
    global failures
    print(('ok: ' if ok else 'FAILED: ') + what)
    failures += 0 if ok else 1
before, after = float(probe['mean_before_db']), float(probe['mean_after_db'])
check(f"capture path {probe['capture_path']} at {probe['rate']} Hz", probe['capture_path'] in ('raw', 'normal'))
pb, pa = float(probe['pause_before_db']), float(probe['pause_after_db'])
print(f"meters while processing: mean before {before:.1f} dB, mean after {after:.1f} dB over {probe['polls_processing']} polls")
check(f"in the pauses the noise is suppressed: before {pb:.1f} dB, after {pa:.1f} dB (at least 10 dB lower)",
      int(probe['polls_processing']) > 100 and int(probe['pause_polls']) >= 10 and pb - pa >= 10.0)
for side in ('before', 'after'):
    if int(probe[f'{side}_delay_count']) > 0:
        print(f"meter delay, {side}: median {probe[side + '_delay_median_ms']} ms, max {probe[side + '_delay_max_ms']} ms "
              f"over {probe[side + '_delay_count']} onsets")
check(f"speech peaks reach the meters: before max {probe['max_before_db']} dB, after max {probe['max_after_db']} dB",
      int(probe['max_before_db']) >= -12 and int(probe['max_after_db']) >= -20)
check(f"a real five-second recording: {probe['samples']} samples, peak {probe['recording_peak']}",
      probe['samples'] == '240000' and float(probe['recording_peak']) > 0.3)
expected, played = load(f'{out}/expected.wav'), load(f'{out}/played.wav')
# Where the expected sound sits in the recording of the output: the lag of the best match.
n = 1 << int(np.ceil(np.log2(len(played) + len(expected))))
xc = np.fft.irfft(np.fft.rfft(played, n) * np.conj(np.fft.rfft(expected, n)), n)[:len(played)]
lag = int(np.argmax(xc))
seg = played[lag:lag + len(expected)]
m = min(len(seg), len(expected))
seg, ref = seg[:m], expected[:m]
corr = float(np.dot(seg, ref) / np.sqrt(np.dot(seg, seg) * np.dot(ref, ref)))
level = 10 * np.log10(np.mean(seg ** 2) / np.mean(ref ** 2))
print(f"played back: lag {lag / 48.0:.0f} ms, correlation {corr:.4f}, level difference {level:+.2f} dB over {m} samples")
check("the played sound is the preview of the recording (correlation >= 0.99)", corr >= 0.99 and m >= 240000)
check("at the same level (within 0.2 dB)", abs(level) <= 0.2)
sys.exit(1 if failures else 0)
PY
