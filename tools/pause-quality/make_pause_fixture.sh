#!/usr/bin/env bash
# Makes the fixtures of the pause quality measurement (audio is never committed).
# Speech: five espeak-ng sentences with 100 ms between words and 1.5 s pauses around the
# sentences, active speech at -23 dBFS RMS, at 48000 and 44100 Hz. Noises, synthesised at each
# rate, their RMS over the whole file set to -23 - SNR dBFS for SNR 0, 5, 10, 15 and 20 dB:
#   pink, white, brown  sox's generators
#   fan                 brown and pink noise through a 2.5 kHz low-pass with a slow "breathing"
#                       swell (0.35 Hz, 30 % depth) and a faint 117 Hz blade tone
#   keys                typing: key-down and key-up clicks (decaying bursts of high-passed noise,
#                       3 ms time constant) in runs of a few keys at a typist's pace, irregular pauses
# Files (float WAV, mono): clean_<rate>.wav and mix_<noise>_<snr>_<rate>.wav.
# (sox -m scales its inputs by 1/n unless told otherwise: every mix says -v 1.)
# Usage: make_pause_fixture.sh OUTPUT_DIR
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/fixture_start.sh"
fixture_start make_pause_fixture.sh "${1:-}" espeak-ng sox soxi awk

sentences=(
  "Good morning, can you hear me clearly now?"
  "I think the second plan works better for the team."
  "Send the report before five, and call me if anything changes."
  "Yes, that was exactly what I wanted to hear."
  "Let us try again tomorrow at nine."
)

for rate in 48000 44100; do
  wav=(-r "$rate" -c 1 -b 32 -e floating-point)
  sox -R -n "${wav[@]}" "$tmp/gap.wav" trim 0 1.5
  parts=("$tmp/gap.wav")
  i=0
  for s in "${sentences[@]}"; do
    [ -f "$tmp/s$i.wav" ] || espeak-ng -v en -s 150 -g 10 -w "$tmp/s$i.wav" "$s"
    sox -R "$tmp/s$i.wav" "${wav[@]}" "$tmp/r$i.wav" gain -6 rate -v "$rate"
    parts+=("$tmp/r$i.wav" "$tmp/gap.wav")
    i=$((i + 1))
  done
  sox -R "${parts[@]}" "$tmp/speech.wav"
  level=$(sox -R "$tmp/speech.wav" -n silence 1 0.02 -50d -1 0.02 -50d stats 2>&1 | awk '/^RMS lev dB/ {print $4}')
  sox -R "$tmp/speech.wav" "$out/clean_$rate.wav" gain "$(awk -v r="$level" 'BEGIN { print -23 - r }')"
  samples=$(soxi -s "$out/clean_$rate.wav")
  duration=$(soxi -D "$out/clean_$rate.wav")

  sox -R -n "${wav[@]}" "$tmp/pink.wav" synth "$duration" pinknoise gain -10
  sox -R -n "${wav[@]}" "$tmp/white.wav" synth "$duration" whitenoise gain -10
  sox -R -n "${wav[@]}" "$tmp/brown.wav" synth "$duration" brownnoise gain -10
  # The fan: its body, its swell and its blade tone.
  sox -R -n "${wav[@]}" "$tmp/fan_body.wav" synth "$duration" brownnoise synth "$duration" pinknoise mix \
    gain -10 lowpass 2500 tremolo 0.35 30
  sox -R -n "${wav[@]}" "$tmp/fan_tone.wav" synth "$duration" sine 117 gain -40
  sox -R -m -v 1 "$tmp/fan_body.wav" -v 1 "$tmp/fan_tone.wav" "$tmp/fan.wav"
  # Typing, as text samples for sox. A run of 2 to 7 keys, 90 to 230 ms apart; each key a
  # down-click and, 50 to 110 ms later, a softer up-click; runs 0.4 to 2 s apart.
  awk -v n="$samples" -v fs="$rate" 'BEGIN {
    seed = 271828
    print "; Sample Rate " fs; print "; Channels 1"
    t = int(0.2 * fs); m = 0
    while (t < n) {
      keys = 2 + int(6 * rnd())
      for (k = 0; k < keys && t < n; k++) {
        at[m] = t; amp[m] = 0.6 + 0.4 * rnd(); m++
        up = t + int((0.05 + 0.06 * rnd()) * fs)
        at[m] = up; amp[m] = 0.25 + 0.2 * rnd(); m++
        t += int((0.09 + 0.14 * rnd()) * fs)
      }
      t += int((0.4 + 1.6 * rnd()) * fs)
    }
    c = 0; left = 0; lp = 0
    for (i = 0; i < n; i++) {
      if (c < m && i >= at[c]) { a = amp[c]; left = int(0.015 * fs); c++ }
      v = 0
      if (left > 0) { w = 2 * rnd() - 1; lp = 0.6 * lp + 0.4 * w; v = 0.1 * a * (w - lp); a *= exp(-1 / (0.003 * fs)); left-- }
      printf "%.6f %.9f\n", i / fs, v
    }
  }
  function rnd() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648 }' > "$tmp/keys.dat"
  sox -R "$tmp/keys.dat" "${wav[@]}" "$tmp/keys.wav"

  for kind in pink white brown fan keys; do
    noise_level=$(sox -R "$tmp/$kind.wav" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}')
    for snr in 0 5 10 15 20; do
      sox -R "$tmp/$kind.wav" "$tmp/noise.wav" trim 0s "${samples}s" \
        gain "$(awk -v r="$noise_level" -v s="$snr" 'BEGIN { print -23 - s - r }')"
      sox -R -m -v 1 "$out/clean_$rate.wav" -v 1 "$tmp/noise.wav" "${wav[@]}" "$out/mix_${kind}_${snr}_$rate.wav"
    done
  done
done
echo "make_pause_fixture: $(ls "$out" | wc -l) files in $out"
