#!/usr/bin/env bash
# The pause noise through the registry path, over recordings the end-to-end test does not use:
# speech in pink, white and brown noise at three levels, under three words. Installs with the
# journaled helper for a microphone of its own in a throw-away prefix, writes each word into
# the settings file, streams each recording through the registry stand-in and prints one table
# row per run: noise, level, word, pause noise in and out (dBFS) and how much lower.
#
# usage: voicepath_noise_table.sh WINE WINESERVER BIN_DIR OUT_DIR
set -euo pipefail
wine=$1 wineserver=$2 bin=$3 out=$4
prefix=$out/prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
here=$(dirname "$0")
"$wineserver" -k >/dev/null 2>&1 || true
rm -rf "$out"
mkdir -p "$out"
"$wine" wineboot -i >/dev/null 2>&1

guid="{5E1F0C3A-7B2D-4C6E-9A81-0F2E4D6C8B10}"
id="{0.0.1.00000000}.$guid"
"$wine" reg add "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\$guid\\FxProperties" /f \
  >/dev/null
"$wine" "$bin/voicepath/journaled_voice_helper.exe" --voice 2041 "$id" || { echo "install failed: $?"; exit 1; }
settings="$prefix/drive_c/Program Files/Tessaron Voice/9A810F2E4D6C8B10.bin"

espeak-ng -v ru -s 140 -w "$out/raw.wav" "Сегодня мы проверяем обработку голоса. Четыре, пять, шесть. До свидания." 2>/dev/null
sox "$out/raw.wav" -r 48000 -c 1 -b 16 "$out/speech.wav" norm -6 pad 0.9 1.5
len=$(soxi -D "$out/speech.wav")
printf "%-6s %6s %6s %8s %8s %7s\n" noise level word in_dBFS out_dBFS lower
for noise in pinknoise whitenoise brownnoise; do
  for level in -50 -40 -32; do
    sox -n -r 48000 -c 1 -b 16 "$out/noise.wav" synth "$len" "$noise" vol "${level}dB"
    sox -m -v 1 "$out/speech.wav" -v 1 "$out/noise.wav" "$out/in.wav"
    for word in 7F9 5F9 7F1; do
      # The word as the settings file holds it: 32 bits, little-endian.
      printf "\\x${word:1:2}\\x0${word:0:1}\\x00\\x00" >"$settings"
      "$wine" "$bin/registry_standin.exe" stream "$id" "$out/in.wav" "$out/run.wav" "$out/run-log.txt" 12 \
        >/dev/null 2>&1 || { echo "stand-in failed: $?"; exit 1; }
      read -r in_db out_db lower <<<"$(/usr/bin/python3 "$here/check_voicepath.py" pauses "$out/run.wav" "$out/speech.wav")"
      printf "%-6s %6s %6s %8s %8s %7s\n" "${noise%noise}" "$level" "0x$word" "$in_db" "$out_db" "$lower"
    done
  done
done
"$wineserver" -k >/dev/null 2>&1 || true
