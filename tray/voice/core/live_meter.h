#pragma once
// The live meter of the voice check: a capture thread feeds packets of the microphone through
// a meter chain of the voice DLL and publishes peaks, its state and the recording countdown;
// the UI thread polls them every 40 ms. The capture itself (the device, the stream, the waits)
// sits behind CaptureBackend so that everything here is tested without a sound card.
//
// Threads: LiveMeter's public calls are UI-thread only. The capture thread touches only
// MeterShared: atomics for the word, the state, the peaks and the countdown, and the
// recording buffer under `recording_lock`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/voice_settings.h"
#include "tray/voice/core/meter_levels.h"
#include "tray/voice/core/meter_state.h"
#include "tray/voice/core/voice_page_ports.h"

namespace tessaron::voice {

struct MeterShared {
  std::atomic<std::uint32_t> meter_word{kDefaultWord};
  std::atomic<std::int32_t> meter_state{static_cast<std::int32_t>(MeterState::MeterOff)};
  std::atomic<std::uint32_t> peak_before{0};  // float bit patterns, see raise_peak
  std::atomic<std::uint32_t> peak_after{0};
  std::atomic<std::int32_t> seconds_left{0};
  std::atomic<std::uint32_t> capture_rate{0};  // the open stream's rate; 0 before one is open

  std::mutex recording_lock;
  std::vector<float> capture_buffer;  // under recording_lock
  bool capture_complete = false;      // under recording_lock

  MeterState state() const noexcept { return static_cast<MeterState>(meter_state.load()); }
  void set_state(MeterState s) noexcept { meter_state.store(static_cast<std::int32_t>(s)); }
};

// The meter exports of the voice DLL as the capture thread uses them. A handle is used by
// the capture thread alone.
class MeterEngine {
 public:
  using Handle = void*;
  virtual ~MeterEngine() = default;
  // All three meter exports are bound.
  virtual bool available() = 0;
  virtual Handle create(std::uint32_t rate, VoiceSettings word) = 0;
  virtual bool process(Handle chain, float* samples, std::uint32_t count, VoiceSettings word) = 0;
  virtual void destroy(Handle chain) = 0;
};

// What the capture thread does with each mono packet: the recording, the meter chain (rebuilt
// when the engine bit of the word changes, dropped after a non-finite result until it changes
// again) and the peaks. Lives on the capture thread for one open stream.
class MeterPacketSink {
 public:
  MeterPacketSink(MeterShared& shared, MeterEngine* engine, std::uint32_t rate, bool windows_only);
  ~MeterPacketSink();
  MeterPacketSink(const MeterPacketSink&) = delete;
  MeterPacketSink& operator=(const MeterPacketSink&) = delete;

  // `samples` is processed in place.
  void process(std::span<float> samples);

 private:
  void record(std::span<const float> samples);

  MeterShared& shared_;
  MeterEngine* engine_;
  std::uint32_t rate_;
  bool windows_only_;
  MeterEngine::Handle chain_ = nullptr;
  bool engine_bit_known_ = false;
  std::uint32_t engine_bit_ = 0;
};

// Runs one capture session on the capture thread until `stop` is set or the stream ends.
// It opens the device (raw mode first), reports AccessDenied itself, and feeds every packet
// to a MeterPacketSink. Returning without a stop request means the stream is gone.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual void run(const std::wstring& endpoint_id, MeterShared& shared, const std::atomic<bool>& stop) = 0;
};

class LiveMeter final : public MeterControl {
 public:
  using Clock = std::function<std::uint64_t()>;  // tick count in ms
  LiveMeter(CaptureBackend& backend, Clock clock);
  ~LiveMeter() override;
  LiveMeter(const LiveMeter&) = delete;
  LiveMeter& operator=(const LiveMeter&) = delete;

  void start_live_meter(const std::wstring& endpoint_id, VoiceSettings word) override;
  // Joins the capture thread: at most one 45 ms wait plus one packet.
  void stop_live_meter() override;
  void set_meter_word(VoiceSettings word) noexcept override;
  MeterSnapshot poll_meter() override;
  bool start_recording() override;
  void stop_recording() override;
  // A complete recording, always kRecordingSamples at 48000 Hz.
  bool take_recording(std::vector<float>& out) override;
  int seconds_left() const noexcept override { return shared_.seconds_left.load(); }
  MeterState state() const noexcept { return shared_.state(); }

 private:
  CaptureBackend& backend_;
  Clock clock_;
  MeterShared shared_;
  MeterDisplay display_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tessaron::voice
