#include "tray/voice/core/live_meter.h"

#include <algorithm>
#include <utility>

namespace tessaron::voice {

MeterPacketSink::MeterPacketSink(MeterShared& shared, MeterEngine* engine, std::uint32_t rate, bool windows_only)
    : shared_(shared), engine_(engine), rate_(rate == 0 ? 1 : rate), windows_only_(windows_only) {
  shared_.capture_rate.store(rate_);
}

MeterPacketSink::~MeterPacketSink() {
  if (chain_ != nullptr) engine_->destroy(chain_);
}

void MeterPacketSink::record(std::span<const float> samples) {
  if (shared_.seconds_left.load() == 0) return;
  std::lock_guard lock(shared_.recording_lock);
  // The UI may have stopped the recording since the first look.
  if (shared_.seconds_left.load() == 0) return;
  const std::size_t total = static_cast<std::size_t>(rate_) * kRecordingSeconds;
  auto& buffer = shared_.capture_buffer;
  const std::size_t room = total > buffer.size() ? total - buffer.size() : 0;
  const std::size_t take = std::min(room, samples.size());
  buffer.insert(buffer.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
  const auto held = buffer.size();
  shared_.seconds_left.store(kRecordingSeconds - static_cast<std::int32_t>(held / rate_));
  shared_.capture_complete = held == total;
}

void MeterPacketSink::process(std::span<float> samples) {
  const float before = max_abs(samples);
  if (windows_only_) {
    raise_peak(shared_.peak_before, before);
    shared_.set_state(MeterState::WindowsOnly);
    return;
  }
  record(samples);  // the recording keeps the untouched signal

  bool processed = false;
  if (engine_ != nullptr && engine_->available() && !samples.empty()) {
    const VoiceSettings word = shared_.meter_word.load();
    const std::uint32_t bit = word & voice_bits::economy_engine;
    if (!engine_bit_known_ || bit != engine_bit_) {
      if (chain_ != nullptr) engine_->destroy(chain_);
      chain_ = engine_->create(rate_, word);
      engine_bit_ = bit;
      engine_bit_known_ = true;
    }
    if (chain_ != nullptr) {
      if (engine_->process(chain_, samples.data(), static_cast<std::uint32_t>(samples.size()), word)) {
        processed = true;
      } else {
        // A chain that produced non-finite samples stays gone until the engine bit changes.
        engine_->destroy(chain_);
        chain_ = nullptr;
      }
    }
  }
  raise_peak(shared_.peak_before, before);
  raise_peak(shared_.peak_after, processed ? max_abs(samples) : 0.0f);
  shared_.set_state(processed ? MeterState::Processing : MeterState::InputOnly);
}

LiveMeter::LiveMeter(CaptureBackend& backend, Clock clock) : backend_(backend), clock_(std::move(clock)) {}

LiveMeter::~LiveMeter() { stop_live_meter(); }

void LiveMeter::start_live_meter(const std::wstring& endpoint_id, VoiceSettings word) {
  stop_live_meter();
  shared_.meter_word.store(word);
  shared_.set_state(MeterState::Connecting);
  stop_.store(false);
  try {
    thread_ = std::thread([this, id = endpoint_id] {
      backend_.run(id, shared_, stop_);
      if (!stop_.load() && shared_.state() != MeterState::AccessDenied) shared_.set_state(MeterState::Unavailable);
    });
  } catch (...) {
    shared_.set_state(MeterState::Unavailable);
  }
}

void LiveMeter::stop_live_meter() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(shared_.recording_lock);
    shared_.seconds_left.store(0);
    shared_.capture_complete = false;
    std::vector<float>().swap(shared_.capture_buffer);
  }
  shared_.set_state(MeterState::MeterOff);
  shared_.peak_before.store(0);
  shared_.peak_after.store(0);
  shared_.capture_rate.store(0);
  display_.reset();
}

void LiveMeter::set_meter_word(VoiceSettings word) noexcept { shared_.meter_word.store(word); }

MeterSnapshot LiveMeter::poll_meter() {
  const std::uint64_t now = clock_();
  const float before = take_peak(shared_.peak_before);
  const float after = take_peak(shared_.peak_after);
  const MeterDisplay::Levels levels = display_.poll(now, before, after);
  return {shared_.state(), levels.before_db, levels.after_db, levels.overload};
}

bool LiveMeter::start_recording() {
  const MeterState s = shared_.state();
  if (s != MeterState::Processing && s != MeterState::InputOnly) return false;
  const std::uint32_t rate = shared_.capture_rate.load();
  std::lock_guard lock(shared_.recording_lock);
  shared_.capture_buffer.clear();
  // Five seconds reserved now, so that the packets of the recording do not allocate.
  if (rate != 0) shared_.capture_buffer.reserve(static_cast<std::size_t>(rate) * kRecordingSeconds);
  shared_.capture_complete = false;
  shared_.seconds_left.store(kRecordingSeconds);
  return true;
}

void LiveMeter::stop_recording() {
  std::lock_guard lock(shared_.recording_lock);
  shared_.seconds_left.store(0);
  shared_.capture_complete = false;
  shared_.capture_buffer.clear();
}

bool LiveMeter::take_recording(std::vector<float>& out) {
  std::lock_guard lock(shared_.recording_lock);
  if (!shared_.capture_complete) return false;
  shared_.capture_complete = false;
  if (shared_.capture_buffer.size() == kRecordingSamples) {
    out = std::move(shared_.capture_buffer);
  } else {
    out = resample_recording(shared_.capture_buffer);
  }
  std::vector<float>().swap(shared_.capture_buffer);
  return true;
}

}  // namespace tessaron::voice
