#!/usr/bin/env bash
# Makes the fixtures of the hum quality test in the build tree (audio is never committed).
# Speech: four espeak-ng sentences at 48 kHz with 1.5 s pauses around them, active speech at
# -23 dBFS RMS. Under every mix lies a faint pink floor at -70 dBFS (a microphone's own noise).
# Hum series (harmonic k at 1/k of the fundamental, fixed phases), at 0, 5 and 10 dB SNR:
#   mains50  50 Hz, harmonics 1-7            mains60  60 Hz, harmonics 1-7
#   buzz100  100 Hz, harmonics 1-7           odd50    50 Hz, odd harmonics 1-9
#   drift50  50 Hz +- 0.5 Hz (a 10 s sine), harmonics 1-7
#   late60   60 Hz, harmonics 1-7, starting in the middle of the second pause
# For each: mix_<kind>_<snr>.f32 and notched_<kind>_<snr>.f32 (the mix with sox band-reject
# filters on the series' lines). Hum-free mixes: white and pink at 0 and 10 dB SNR, keys
# (decaying clicks at irregular times) at 10 and 20 dB. voice100.f32: the same sentences in a
# voice held at a 100 Hz pitch; sung.f32: two held, sung notes (150 and 200 Hz, 5.5 Hz
# vibrato). clean.f32, floor_only.f32 (the speech over the floor alone), and onset.txt (the
# late hum's start in seconds). Raw 32-bit float mono 48 kHz.
# (sox -m scales its inputs by 1/n unless told otherwise: every mix says -v 1.)
# Usage: make_hum_fixture.sh OUTPUT_DIR
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../../../tests/support/fixture_start.sh"
fixture_start make_hum_fixture.sh "${1:-}" espeak-ng sox soxi awk

sentences=(
  "The quick brown fox jumps over the lazy dog."
  "Please call me back when you have a moment this afternoon."
  "We will meet at the station at half past seven."
  "Thank you, that sounds much better now."
)
rate=48000
wav48=(-r $rate -c 1 -b 32 -e floating-point)
raw=(-t raw -e floating-point -b 32)

# A copy of espeak-ng's data with one more voice variant: monotone, no flutter. Its pitch
# setting 108 measures as a 100.1 Hz fundamental.
data=$(espeak-ng --version | sed -n 's/.*Data at: *//p')
mkdir -p "$tmp/espeak/espeak-ng-data/voices/!v"
for f in "$data"/*; do
  [ "$(basename "$f")" = voices ] || ln -s "$f" "$tmp/espeak/espeak-ng-data/"
done
for f in "$data"/voices/*; do
  [ "$(basename "$f")" = '!v' ] || ln -s "$f" "$tmp/espeak/espeak-ng-data/voices/"
done
printf 'language variant\nname Monotone100\npitch 108 108\nflutter 0\n' > "$tmp/espeak/espeak-ng-data/voices/!v/monotone100"

sox -R -n "${wav48[@]}" "$tmp/gap.wav" trim 0 1.5
speak() {  # speak VOICE OUT: the sentences with pauses, speech at -23 dBFS RMS
  local voice=$1 dest=$2 parts=("$tmp/gap.wav") i=0
  for s in "${sentences[@]}"; do
    espeak-ng --path="$tmp/espeak" -v "$voice" -s 155 -w "$tmp/s$i.wav" "$s"
    sox -R "$tmp/s$i.wav" "${wav48[@]}" "$tmp/r_$voice$i.wav" rate -v $rate
    parts+=("$tmp/r_$voice$i.wav" "$tmp/gap.wav")
    i=$((i + 1))
  done
  sox -R "${parts[@]}" "$tmp/speech.wav"
  local level
  level=$(sox -R "$tmp/speech.wav" -n silence 1 0.02 -50d -1 0.02 -50d stats 2>&1 | awk '/^RMS lev dB/ {print $4}')
  sox -R "$tmp/speech.wav" "$dest" gain "$(awk -v r="$level" 'BEGIN { print -23 - r }')"
}
speak en "$tmp/clean.wav"
speak en+monotone100 "$tmp/voice100.wav"
samples=$(soxi -s "$tmp/clean.wav")
duration=$(soxi -D "$tmp/clean.wav")
# The late hum starts in the middle of the second pause.
first=$(soxi -D "$tmp/r_en0.wav")
onset=$(awk -v a="$first" 'BEGIN { printf "%.3f", 1.5 + a + 0.75 }')
echo "$onset" > "$out/onset.txt"

rms_db() { sox -R "$1" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}'; }
scale_to() {  # scale_to IN OUT DBFS, trimmed to the speech's length
  sox -R "$1" "$2" gain "$(awk -v r="$(rms_db "$1")" -v t="$3" 'BEGIN { print t - r }')" trim 0s "${samples}s"
}

sox -R -n "${wav48[@]}" "$tmp/pink_floor.wav" synth "$duration" pinknoise
scale_to "$tmp/pink_floor.wav" "$tmp/floor.wav" -70

# Hum as text samples for sox: f0(t) = base + drift * sin(2 pi t / 10), phase integrated.
synth_hum() {  # synth_hum OUT BASE_HZ DRIFT_HZ HARMONICS ODD_ONLY START_S
  awk -v n="$samples" -v fs=$rate -v base="$2" -v drift="$3" -v top="$4" -v odd="$5" -v start="$6" 'BEGIN {
    pi = 3.14159265358979; ph = 0; print "; Sample Rate " fs; print "; Channels 1"
    for (i = 0; i < n; i++) {
      t = i / fs; v = 0
      if (t >= start) {
        for (k = 1; k <= top; k++) if (!odd || k % 2 == 1) v += sin(2 * pi * k * ph + 0.7 * k) / k
        f = base + drift * sin(2 * pi * t / 10); ph += f / fs; ph -= int(ph)
      }
      printf "%.6f %.9f\n", t, 0.2 * v
    }
  }' > "$tmp/hum.dat"
  sox -R "$tmp/hum.dat" "${wav48[@]}" "$1"
}
notches() {  # notches BASE_HZ DRIFT_HZ HARMONICS ODD_ONLY: band-reject filters for sox
  awk -v base="$1" -v drift="$2" -v top="$3" -v odd="$4" 'BEGIN {
    for (k = 1; k <= top; k++) if (!odd || k % 2 == 1) printf "bandreject %g %gh ", k * base, 3 + 2 * k * drift
  }'
}

declare -A spec=(
  [mains50]="50 0 7 0 0" [mains60]="60 0 7 0 0" [buzz100]="100 0 7 0 0"
  [odd50]="50 0 9 1 0" [drift50]="50 0.5 7 0 0" [late60]="60 0 7 0 $onset"
)
sox -R "$tmp/clean.wav" "${raw[@]}" "$out/clean.f32"
sox -R -m -v 1 "$tmp/clean.wav" -v 1 "$tmp/floor.wav" "${raw[@]}" "$out/floor_only.f32"
sox -R -m -v 1 "$tmp/voice100.wav" -v 1 "$tmp/floor.wav" "${raw[@]}" "$out/voice100.f32"
for kind in "${!spec[@]}"; do
  read -r base drift top odd start <<<"${spec[$kind]}"
  synth_hum "$tmp/series.wav" "$base" "$drift" "$top" "$odd" "$start"
  # The level is set on the part where the hum runs.
  level=$(sox -R "$tmp/series.wav" -n trim "$start" stats 2>&1 | awk '/^RMS lev dB/ {print $4}')
  for snr in 0 5 10; do
    sox -R "$tmp/series.wav" "$tmp/hum.wav" gain "$(awk -v r="$level" -v s="$snr" 'BEGIN { print -23 - s - r }')"
    sox -R -m -v 1 "$tmp/clean.wav" -v 1 "$tmp/hum.wav" -v 1 "$tmp/floor.wav" "$tmp/mix.wav"
    sox -R "$tmp/mix.wav" "${raw[@]}" "$out/mix_${kind}_${snr}.f32"
    # shellcheck disable=SC2046
    sox -R "$tmp/mix.wav" "${raw[@]}" "$out/notched_${kind}_${snr}.f32" $(notches "$base" "$drift" "$top" "$odd")
  done
done

# Hum-free noises.
sox -R -n "${wav48[@]}" "$tmp/white.wav" synth "$duration" whitenoise
sox -R -n "${wav48[@]}" "$tmp/pink.wav" synth "$duration" pinknoise
awk -v n="$samples" -v fs=$rate 'BEGIN {
  seed = 12345; next_at = 0.3 * fs; left = 0; print "; Sample Rate " fs; print "; Channels 1"
  for (i = 0; i < n; i++) {
    if (i >= next_at) { left = int(0.004 * fs); amp = 1; seed = (seed * 1103515245 + 12345) % 2147483648; next_at = i + int((0.12 + 0.25 * seed / 2147483648) * fs) }
    v = 0
    if (left > 0) { seed = (seed * 1103515245 + 12345) % 2147483648; v = amp * (2 * seed / 2147483648 - 1); amp *= 0.997; left-- }
    printf "%.6f %.9f\n", i / fs, v
  }
}' > "$tmp/keys.dat"
sox -R "$tmp/keys.dat" "${wav48[@]}" "$tmp/keys.wav"
for kind in white pink keys; do
  snrs="0 10"
  [ "$kind" = keys ] && snrs="10 20"  # sparse clicks: at 0 dB their peaks would clip
  for snr in $snrs; do
    scale_to "$tmp/$kind.wav" "$tmp/noise.wav" $((-23 - snr))
    sox -R -m -v 1 "$tmp/clean.wav" -v 1 "$tmp/noise.wav" -v 1 "$tmp/floor.wav" "${raw[@]}" "$out/mix_${kind}_${snr}.f32"
  done
done

# Two sung notes: a voice-like spectrum (harmonics falling at 6 dB per octave, with a formant
# near 700 Hz), 5.5 Hz vibrato of +-1.5 %, soft attack and release, held 4 and 3 s.
awk -v n="$samples" -v fs=$rate 'BEGIN {
  pi = 3.14159265358979; ph = 0; print "; Sample Rate " fs; print "; Channels 1"
  for (i = 0; i < n; i++) {
    t = i / fs; v = 0; env = 0
    if (t >= 1.5 && t < 5.5) { f0 = 150; a = t - 1.5; b = 5.5 - t }
    else if (t >= 7.0 && t < 10.0) { f0 = 200; a = t - 7.0; b = 10.0 - t }
    else { f0 = 150; a = -1 }
    if (a >= 0) {
      env = (a < 0.15 ? a / 0.15 : 1) * (b < 0.3 ? b / 0.3 : 1)
      f = f0 * (1 + 0.015 * sin(2 * pi * 5.5 * t))
      for (k = 1; k <= 20; k++) { fk = k * f0; v += sin(2 * pi * k * ph) / k * (1 + 2 * exp(-((fk - 700) / 250) ^ 2)) }
      ph += f / fs; ph -= int(ph)
    }
    printf "%.6f %.9f\n", t, 0.05 * env * v
  }
}' > "$tmp/sung.dat"
sox -R "$tmp/sung.dat" "${wav48[@]}" "$tmp/sung_raw.wav"
sox -R "$tmp/sung_raw.wav" "$tmp/sung.wav" gain "$(awk -v r="$(sox -R "$tmp/sung_raw.wav" -n trim 1.5 4 stats 2>&1 | awk '/^RMS lev dB/ {print $4}')" 'BEGIN { print -23 - r }')"
sox -R -m -v 1 "$tmp/sung.wav" -v 1 "$tmp/floor.wav" "${raw[@]}" "$out/sung.f32"
echo "make_hum_fixture: $(ls "$out" | wc -l) files, ${samples} samples each, in $out"
