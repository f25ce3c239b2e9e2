# Sourced by run_gui_test.sh: a PulseAudio of the test's own (in the private XDG_RUNTIME_DIR the
# script set) with null devices whose descriptions the device page must show.
SPEAKER_A=Колонки_Тест
SPEAKER_B=Наушники_Тест
MICROPHONE_A=Микрофон_Тест
start_pulse() {
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n --log-target=file:"$runtime/pulse.log" \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=tessaron_a sink_properties=device.description=$SPEAKER_A" \
    --load="module-null-sink sink_name=tessaron_b sink_properties=device.description=$SPEAKER_B" \
    --load="module-null-source source_name=tessaron_mic description=$MICROPHONE_A" 2>/dev/null
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; exit 1; }
  echo "pulseaudio: $(pactl list short sinks | wc -l) sinks, $(pactl list short sources | wc -l) sources"
}
