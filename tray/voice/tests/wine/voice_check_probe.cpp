// Runs the voice check's live meter, recording and playback against a real capture endpoint
// under Wine (a PulseAudio monitor source fed by paplay) and reports what happened, so that
// the driving script can check the levels and compare the played sound with the preview.
// Not a product file.
//
// usage: voice_check_probe NAME_PART DLL OUT_DIR WORD_HEX SECONDS
// Runs the live meter and takes a recording of one sentence of the feed (OUT_DIR/recording.f32
// and .wav), then plays it processed, as "После" does, Economy then HighQuality, and writes the
// preview the Economy playback should sound like (OUT_DIR/expected.wav). One process for both, as in the tray:
// Wine's sound connection is already warm when the playback opens its stream.

#include <windows.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tray/shell/win/com_ptr.h"
#include "tray/voice/core/live_meter.h"
#include "tray/voice/core/meter_levels.h"
#include "tray/voice/tests/wine/capture_endpoint.h"
#include "tray/voice/tests/wine/test_exports.h"
#include "tray/voice/win/voice_exports.h"
#include "tray/voice/win/wasapi_capture.h"
#include "tray/voice/win/waveout_playback.h"

namespace {

using namespace tessaron::voice;
using tessaron::ComPtr;

double qpc_ms() {
  LARGE_INTEGER now{}, f{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&f);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(f.QuadPart);
}

// Wall-clock milliseconds since 1970, the clock the driving script notes the recorder's stop
// with: Wine reads the same system clock, so the two place each playback in the recording.
double unix_ms() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns ticks since 1601
  return static_cast<double>(ticks - kUnixEpoch) / 10000.0;
}

// Wraps the real meter engine and notes, per packet, when it arrived and how loud it was
// before and after the chain: the reference for the meter's delay.
struct PacketNote {
  double at_ms;
  float in_peak;
  float out_peak;
};

class TimingEngine final : public MeterEngine {
 public:
  explicit TimingEngine(MeterEngine& inner) : inner_(inner) {}
  bool available() override { return inner_.available(); }
  Handle create(std::uint32_t rate, tessaron::VoiceSettings w) override {
    const double t = qpc_ms();
    Handle h = inner_.create(rate, w);
    create_ms = qpc_ms() - t;
    return h;
  }
  bool process(Handle c, float* s, std::uint32_t n, tessaron::VoiceSettings w) override {
    const double at = qpc_ms();
    const float in = max_abs({s, n});
    const bool ok = inner_.process(c, s, n, w);
    const float out = max_abs({s, n});
    std::lock_guard lock(m);
    notes.push_back({at, in, out});
    return ok;
  }
  void destroy(Handle c) override { inner_.destroy(c); }
  std::mutex m;
  std::vector<PacketNote> notes;
  double create_ms = -1;

 private:
  MeterEngine& inner_;
};

struct PollNote {
  double at_ms;
  MeterSnapshot s;
};

// Says when to start the recording so that it holds one whole sentence of the feed after a
// lead of its pause, wherever the feed stood when this process came up and however late it
// did. The feed repeats the same sentence, with 2.9 s between sentences (the gaps between
// words are at most 0.5 s; the noise bed stays below -40 dBFS): a pause seen from its start
// for kPauseMs leaves the rest of it, 0.8 s, at the head of the recording, as a user who
// starts to speak a moment after pressing the button would. A loaded machine may lose the
// first part of the played sound before Wine's output stream runs; that part is then pause.
class SentenceLead {
 public:
  static constexpr float kSpeech = 0.1f;  // -20 dBFS
  static constexpr double kPauseMs = 2100;

  // Looks at the packets noted since the last call; true when a pause that followed speech
  // has lasted kPauseMs.
  bool due(const std::vector<PacketNote>& packets) {
    for (; next_ < packets.size(); ++next_) {
      const PacketNote& p = packets[next_];
      if (p.in_peak >= kSpeech) {
        heard_speech_ = true;
        quiet_since_ = -1;
      } else if (heard_speech_) {
        if (quiet_since_ < 0) quiet_since_ = p.at_ms;
        if (p.at_ms - quiet_since_ >= kPauseMs) {
          heard_speech_ = false;
          ++next_;
          return true;
        }
      }
    }
    return false;
  }

 private:
  std::size_t next_ = 0;
  bool heard_speech_ = false;  // a pause counts only when its start was seen
  double quiet_since_ = -1;
};

bool write_wav16(const std::string& path, const std::vector<float>& samples) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(1);
  u32(48000);
  u32(96000);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(data);
  for (float s : samples) {
    const auto v = static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
    std::fwrite(&v, 2, 1, f);
  }
  std::fclose(f);
  return true;
}

// Delays from the first packet at `threshold` or above that follows at least 300 ms of packets
// below a tenth of it, to the first poll that shows the level at 20 log10(threshold) or more.
std::vector<double> onset_delays(const std::vector<PacketNote>& packets, const std::vector<PollNote>& polls,
                                 bool after, float threshold) {
  std::vector<double> delays;
  double quiet_since = -1;
  bool armed = false;
  const int want_db = static_cast<int>(std::floor(20.0 * std::log10(threshold)));
  for (const auto& p : packets) {
    const float peak = after ? p.out_peak : p.in_peak;
    if (peak < threshold * 0.1f) {
      if (quiet_since < 0) quiet_since = p.at_ms;
      if (p.at_ms - quiet_since >= 300) armed = true;
      continue;
    }
    quiet_since = -1;
    if (peak < threshold || !armed) continue;
    armed = false;
    for (const auto& q : polls) {
      if (q.at_ms < p.at_ms) continue;
      if ((after ? q.s.after_db : q.s.before_db) >= want_db) {
        delays.push_back(q.at_ms - p.at_ms);
        break;
      }
    }
  }
  return delays;
}

void report_delays(const char* name, std::vector<double> d) {
  if (d.empty()) {
    std::printf("%s_delay_count=0\n", name);
    return;
  }
  std::sort(d.begin(), d.end());
  std::printf("%s_delay_count=%zu %s_delay_median_ms=%.1f %s_delay_max_ms=%.1f\n", name, d.size(), name,
              d[d.size() / 2], name, d.back());
}

bool write_raw(const std::string& path, const std::vector<float>& samples) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(samples.data(), sizeof(float), samples.size(), f) == samples.size();
  std::fclose(f);
  return ok;
}

std::vector<float> read_raw(const std::string& path) {
  std::vector<float> samples(kRecordingSamples);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  const std::size_t n = std::fread(samples.data(), sizeof(float), samples.size(), f);
  std::fclose(f);
  if (n != samples.size()) return {};
  return samples;
}

std::string utf8(const wchar_t* w) {
  char out[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out, sizeof(out), nullptr, nullptr);
  return out;
}

int capture_and_record(const std::wstring& part, const VoiceExports& exports, const std::string& out_dir,
                       tessaron::VoiceSettings word, int seconds) {
  const std::wstring id = testing::find_capture_endpoint(part, true);
  if (id.empty()) {
    std::printf("FAILED: no capture endpoint named like the monitor\n");
    return 1;
  }
  ExportsMeterEngine real([exports] { return exports; });
  TimingEngine engine(real);
  WasapiCapture capture(engine, [](const std::wstring&) { return false; });
  LiveMeter meter(capture, [] { return static_cast<std::uint64_t>(GetTickCount64()); });

  std::vector<PollNote> polls;
  meter.start_live_meter(id, word);
  bool recording = false, recorded = false;
  double record_started = 0, record_took = 0, record_at_ms = -1;
  std::vector<float> samples;
  SentenceLead lead;
  const double begin = qpc_ms();
  // The meters run for `seconds`, and on until the recording is complete: the next sentence
  // comes within one period of the feed (about seven seconds) and the recording takes five
  // more; the rest is room for a loaded machine.
  const double give_up_ms = seconds * 1000.0 + 20000.0;
  for (;;) {
    const double now = qpc_ms() - begin;
    if (now >= give_up_ms || (now >= seconds * 1000.0 && recorded)) break;
    Sleep(40);
    const MeterSnapshot s = meter.poll_meter();
    polls.push_back({qpc_ms(), s});
    bool due = false;
    {
      std::lock_guard lock(engine.m);
      due = lead.due(engine.notes);
    }
    if (!recording && !recorded && qpc_ms() - begin > 1500 && s.state == MeterState::Processing && due) {
      recording = meter.start_recording();
      record_started = qpc_ms();
      record_at_ms = record_started - begin;
    }
    if (recording && meter.take_recording(samples)) {
      recording = false;
      recorded = true;
      record_took = qpc_ms() - record_started;
    }
  }
  const MeterState final_state = meter.poll_meter().state;
  const double stop_begin = qpc_ms();
  meter.stop_live_meter();
  const double stop_ms = qpc_ms() - stop_begin;
  const char* mode = capture.last_mode() == CaptureMode::Raw      ? "raw"
                     : capture.last_mode() == CaptureMode::Normal ? "normal"
                                                                  : "none";
  std::printf("capture_path=%s rate=%u channels=%u final_state=%d chain_create_ms=%.1f stop_join_ms=%.1f\n", mode,
              capture.last_rate(), capture.last_channels(), static_cast<int>(final_state), engine.create_ms, stop_ms);

  // Levels while the meter showed both rows.
  double sum_before = 0, sum_after = 0;
  int n = 0, max_before = -72, max_after = -72;
  for (const auto& p : polls) {
    if (p.s.state != MeterState::Processing) continue;
    sum_before += p.s.before_db;
    sum_after += p.s.after_db;
    max_before = std::max(max_before, p.s.before_db);
    max_after = std::max(max_after, p.s.after_db);
    ++n;
  }
  std::printf("polls_processing=%d mean_before_db=%.1f mean_after_db=%.1f max_before_db=%d max_after_db=%d\n", n,
              n ? sum_before / n : -72.0, n ? sum_after / n : -72.0, max_before, max_after);
  // The pauses: polls whose "before" shows only the background noise.
  double pause_before = 0, pause_after = 0;
  int pauses = 0;
  for (const auto& p : polls) {
    if (p.s.state != MeterState::Processing || p.s.before_db > -30) continue;
    pause_before += p.s.before_db;
    pause_after += p.s.after_db;
    ++pauses;
  }
  std::printf("pause_polls=%d pause_before_db=%.1f pause_after_db=%.1f\n", pauses,
              pauses ? pause_before / pauses : -72.0, pauses ? pause_after / pauses : -72.0);
  {
    std::lock_guard lock(engine.m);
    std::printf("packets=%zu\n", engine.notes.size());
    report_delays("before", onset_delays(engine.notes, polls, false, 0.3f));
    report_delays("after", onset_delays(engine.notes, polls, true, 0.3f));
  }
  std::printf("recorded=%d samples=%zu record_at_ms=%.0f record_took_ms=%.0f recording_peak=%.3f\n", recorded,
              samples.size(), record_at_ms, record_took, recorded ? max_abs(samples) : 0.0f);
  if (!recorded) return 1;
  write_wav16(out_dir + "/recording.wav", samples);
  return write_raw(out_dir + "/recording.f32", samples) ? 0 : 1;
}

int play(const VoiceExports& exports, const std::string& out_dir, tessaron::VoiceSettings word) {
  const std::vector<float> samples = read_raw(out_dir + "/recording.f32");
  if (samples.empty()) {
    std::printf("FAILED: no recording to play\n");
    return 1;
  }
  // What "После" should sound like: the preview of the same recording. The Leveler's start
  // gain is shared by every chain in the process, so a preview depends on the chain that ran
  // before it; the second of two identical previews starts where the playback's will.
  std::vector<float> expected;
  for (int i = 0; i < 2; ++i) {
    expected = samples;
    expected.resize(expected.size() + 4800, 0.0f);
    if (!exports.preview || !exports.preview(expected.data(), static_cast<std::uint32_t>(expected.size()), word | 8u)) {
      std::printf("FAILED: preview\n");
      return 1;
    }
  }
  write_wav16(out_dir + "/expected.wav", expected);

  // "После" through waveOut, Economy first (the one the script compares), then HighQuality.
  WaveOutPlayback playback([exports] { return exports; });
  int failures = 0;
  for (const tessaron::VoiceSettings w : {word | 8u, word & ~8u}) {
    const double clicked = qpc_ms();
    const double clicked_unix = unix_ms();
    if (!playback.start(2, w, samples)) {
      std::printf("FAILED: playback did not start\n");
      return 1;
    }
    while (!playback.finished()) Sleep(20);
    const double total = qpc_ms() - clicked;
    const bool played = playback.take_result().value_or(false);
    const PlaybackTimes t = playback.last_times();
    // Nothing of this playback can reach the output before clicked_unix_ms + start_to_write_ms,
    // when its buffer is handed to waveOut; the checker looks for it from there on.
    std::printf("playback word=0x%X played=%d preview_ms=%.0f start_to_write_ms=%.0f total_ms=%.0f "
                "clicked_unix_ms=%.0f\n",
                w, played, t.preview_ms, t.to_write_ms, total, clicked_unix);
    failures += !played;
    Sleep(300);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 6) {
    std::fprintf(stderr, "usage: voice_check_probe NAME_PART DLL OUT_DIR WORD_HEX SECONDS\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const VoiceExports exports = load_voice_exports(argv[2]);
  std::printf("exports bound: create=%d process=%d destroy=%d preview=%d\n", exports.meter_create != nullptr,
              exports.meter_process != nullptr, exports.meter_destroy != nullptr, exports.preview != nullptr);
  const std::string out_dir = utf8(argv[3]);
  const auto word = static_cast<tessaron::VoiceSettings>(std::wcstoul(argv[4], nullptr, 16));
  int rc = capture_and_record(argv[1], exports, out_dir, word, _wtoi(argv[5]));
  if (rc == 0) rc = play(exports, out_dir, word);
  CoUninitialize();
  return rc;
}
