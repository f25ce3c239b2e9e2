# Sourced by the voice tests: a private PulseAudio server in "$1" with two null sinks, vc_in
# (its monitor is the microphone Wine captures) and vc_out (Wine's default output).
# Defines start_pulse DIR and stop_pulse; exports PULSE_SERVER for Wine and the pa tools.
pulse_pid=""
start_pulse() {
  local dir=$1
  mkdir -p "$dir"
  export PULSE_RUNTIME_PATH=$dir XDG_RUNTIME_DIR=$dir PULSE_SERVER=unix:$dir/native HOME=$dir
  pulseaudio -n --daemonize=no --use-pid-file=false --exit-idle-time=-1 \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=vc_in rate=48000 channels=1 sink_properties=device.description=VoiceCheckIn" \
    -L "module-null-sink sink_name=vc_out rate=48000 channels=1 sink_properties=device.description=VoiceCheckOut" \
    >"$dir/log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink vc_out
  pactl set-default-source vc_in.monitor
}
stop_pulse() {
  if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; wait "$pulse_pid" 2>/dev/null || true; fi
  pulse_pid=""
}
# make_speech_in_noise DIR: DIR/speech-in-noise.wav, espeak-ng sentences with pauses in pink
# noise 44 dB below full scale, 48000 Hz mono.
make_speech_in_noise() {
  local dir=$1 len
  espeak-ng -v ru -s 150 -w "$dir/speech-raw.wav" "Проверка голоса. Раз, два, три. Сравните до и после." 2>/dev/null
  sox "$dir/speech-raw.wav" -r 48000 -c 1 -b 16 "$dir/speech.wav" norm -3 pad 1.2 1.2
  len=$(soxi -D "$dir/speech.wav")
  sox -n -r 48000 -c 1 -b 16 "$dir/noise.wav" synth "$len" pinknoise vol -44dB
  sox -m -v 1 "$dir/speech.wav" -v 1 "$dir/noise.wav" "$dir/speech-in-noise.wav"
}
