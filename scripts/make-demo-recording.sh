#!/usr/bin/env bash
# Makes a demo recording: espeak-ng speech at 48 kHz mixed with pink noise and a low hum at
# about 5 dB SNR. Usage: make-demo-recording.sh OUT_DIR   (writes clean.wav, noise.wav, noisy.wav)
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

text="Добрый день. Это проверка голоса Тессарон. Шум вентилятора и гул сети не должны мешать разговору. \
Сейчас я сделаю паузу. Спасибо, что слушаете."
espeak-ng -v ru -s 150 -w "$tmp/speech.wav" "$text"
# Half a second of silence before and after, so there are noise-only stretches to measure.
sox -R "$tmp/speech.wav" -r 48000 -c 1 -b 16 "$out/clean.wav" pad 0.5 1.0 norm -6

duration=$(soxi -D "$out/clean.wav")
sox -R -n -r 48000 -c 1 -b 16 "$tmp/pink.wav" synth "$duration" pinknoise vol 0.05
sox -R -n -r 48000 -c 1 -b 16 "$tmp/hum.wav" synth "$duration" sine 50 vol 0.02
sox -R -m "$tmp/pink.wav" "$tmp/hum.wav" "$out/noise.wav"
sox -R -m "$out/clean.wav" "$out/noise.wav" "$out/noisy.wav"
echo "demo recording: $out/noisy.wav ($duration s)"
