#!/usr/bin/env bash
# Makes the speech-in-noise fixture for the RNNoise quality test, in the build tree (audio is
# never committed): a few sentences of espeak-ng speech resampled to 48 kHz with pauses
# between them, three noises (white, pink, a low mains hum) and their mixes at 0, 5 and 10 dB
# SNR. Levels: active speech at -26 dBFS RMS, each noise at -26 - SNR dBFS RMS. Output files
# are raw 32-bit float mono 48 kHz (native byte order):
#   clean.f32, noise_<kind>_<snr>.f32, mix_<kind>_<snr>.f32
# Usage: make_fixture.sh OUTPUT_DIR
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../../../../tests/support/fixture_start.sh"
fixture_start make_fixture.sh "${1:-}" espeak-ng sox soxi awk

sentences=(
  "The quick brown fox jumps over the lazy dog."
  "Please call me back when you have a moment this afternoon."
  "We will meet at the station at half past seven."
  "Can you hear me clearly, or is there too much noise?"
  "Thank you, that sounds much better now."
)

# -R: the same noise on every run.
wav48=(-r 48000 -c 1 -b 32 -e floating-point)
sox -R -n "${wav48[@]}" "$tmp/gap.wav" trim 0 1.5
parts=("$tmp/gap.wav")
i=0
for s in "${sentences[@]}"; do
  espeak-ng -s 155 -w "$tmp/s$i.wav" "$s"
  sox -R "$tmp/s$i.wav" "${wav48[@]}" "$tmp/r$i.wav" rate -v 48000
  parts+=("$tmp/r$i.wav" "$tmp/gap.wav")
  i=$((i + 1))
done
sox -R "${parts[@]}" "$tmp/speech.wav"

rms_db() {  # RMS level in dBFS of a file, after an optional effect chain
  local file=$1
  shift
  sox -R "$file" -n "$@" stats 2>&1 | awk '/^RMS lev dB/ {print $4}'
}

# The level of speech alone, with its pauses cut out.
speech_db=$(rms_db "$tmp/speech.wav" silence 1 0.02 -50d -1 0.02 -50d)
sox -R "$tmp/speech.wav" "$tmp/clean.wav" gain "$(awk -v r="$speech_db" 'BEGIN { print -26 - r }')"
duration=$(soxi -D "$tmp/clean.wav")
samples=$(soxi -s "$tmp/clean.wav")

sox -R -n "${wav48[@]}" "$tmp/white.wav" synth "$duration" whitenoise
sox -R -n "${wav48[@]}" "$tmp/pink.wav" synth "$duration" pinknoise
# Mains hum: 50 Hz with falling harmonics.
sox -R -n -r 48000 -c 4 -b 32 -e floating-point "$tmp/hum4.wav" synth "$duration" sine 50 sine 100 sine 150 sine 250
sox -R "$tmp/hum4.wav" "$tmp/hum.wav" remix 1v0.6,2v0.3,3v0.2,4v0.1

raw=(-t raw -e floating-point -b 32)
sox -R "$tmp/clean.wav" "${raw[@]}" "$out/clean.f32"
for kind in white pink hum; do
  noise_db=$(rms_db "$tmp/$kind.wav")
  for snr in 0 5 10; do
    gain=$(awk -v r="$noise_db" -v s="$snr" 'BEGIN { print -26 - s - r }')
    sox -R "$tmp/$kind.wav" "$tmp/noise.wav" gain "$gain" trim 0s "${samples}s"
    sox -R -m -v 1 "$tmp/clean.wav" -v 1 "$tmp/noise.wav" "$tmp/mix.wav"
    sox -R "$tmp/noise.wav" "${raw[@]}" "$out/noise_${kind}_${snr}.f32"
    sox -R "$tmp/mix.wav" "${raw[@]}" "$out/mix_${kind}_${snr}.f32"
  done
done
echo "make_fixture: $(ls "$out" | wc -l) files, ${samples} samples each, in $out"
