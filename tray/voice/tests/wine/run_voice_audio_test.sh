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
whole = float(np.dot(seg[:m], expected[:m]) / np.sqrt(np.dot(seg[:m], seg[:m]) * np.dot(expected[:m], expected[:m])))
# Wine's output path can drop a few milliseconds when the machine is busy, which shifts what
# follows; each quarter second is therefore matched on its own within 100 ms of the global lag.
W, S = 12000, 4800
corrs, e_played, e_expected = [], 0.0, 0.0
for k in range(0, len(expected) - W, W):
    ref = expected[k:k + W]
    if np.sqrt(np.mean(ref ** 2)) < 10 ** (-50 / 20):
        continue  # silence: nothing to compare
    lo = max(0, lag + k - S)
    window = played[lo:lag + k + W + S]
    if len(window) < W:
        corrs.append(0.0)
        continue
    c = np.correlate(window, ref, 'valid')
    at = lo + int(np.argmax(c))
    got = played[at:at + W]
    corrs.append(float(np.dot(got, ref) / np.sqrt(np.dot(got, got) * np.dot(ref, ref) + 1e-30)))
    e_played += float(np.dot(got, got))
    e_expected += float(np.dot(ref, ref))
corrs = np.array(corrs)
level = 10 * np.log10(e_played / e_expected) if e_expected > 0 and e_played > 0 else -99.0
print(f"played back: lag {lag / 48.0:.0f} ms, whole-signal correlation {whole:.4f}; "
      f"{len(corrs)} quarter seconds: median correlation {np.median(corrs):.4f}, "
      f"{np.mean(corrs >= 0.95) * 100:.0f}% at 0.95 or more, level difference {level:+.2f} dB")
check("the played sound is the preview of the recording (median window correlation >= 0.99, "
      ">= 80% of windows >= 0.95; the unprocessed recording scores about 0.7)",
      len(corrs) >= 10 and np.median(corrs) >= 0.99 and np.mean(corrs >= 0.95) >= 0.8)
check("at the same level (within 0.5 dB)", abs(level) <= 0.5)
sys.exit(1 if failures else 0)
PY
