/*
 * Plays mono samples at 48 kHz through waveOut on one worker thread per playback, leaving the
 * caller free. start() hands the thread a heap-allocated Task, which carries the stop flag in and
 * the result, timings and done flag back out. The owner polls finished() and collects with
 * take_result(), or gives the task up with abandon(). An abandoned task stays in a list until its
 * thread can be joined, because the thread keeps using the Task.
 */
#include "tray/voice/win/waveout_playback.h"

#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>

#include "tray/shell/win/unique_handle.h"
#include "tray/voice/win/com_apartment.h"

namespace tessaron::voice {

namespace {

constexpr DWORD kPlaybackRate = 48000;
constexpr std::size_t kTailSamples = 4800;  // 0.1 s, so that the chain's delayed output is heard
constexpr DWORD kStepMs = 50;
constexpr ULONGLONG kPlaybackLimitMs = 7000;

// `from` must be a counter_now() value, since both count performance-counter ticks. At 10,000,000
// ticks per second, a difference of 5,000 gives 0.5 ms.
double elapsed_ms(std::uint64_t from) {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(static_cast<std::uint64_t>(now.QuadPart) - from) /
         static_cast<double>(frequency.QuadPart);
}

std::uint64_t counter_now() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart);
}


}  // namespace

bool play_recording(int mode, VoiceSettings word, std::vector<float> samples, const VoiceExports& exports,
                    const std::atomic<bool>& stop, PlaybackTimes* times, std::uint64_t start_counter) {
  MtaApartment com;
  if (!com.ok() || samples.empty()) return false;
  if (mode == 2) {
    samples.resize(samples.size() + kTailSamples, 0.0f);
    if (exports.preview == nullptr) return false;
    const std::uint64_t before = counter_now();
    const bool ok = exports.preview(samples.data(), static_cast<std::uint32_t>(samples.size()), word);
    if (times) times->preview_ms = elapsed_ms(before);
    if (!ok) return false;
  }
  // A stop requested during the preview takes effect here, before a device is opened.
  if (stop.load()) return false;

  std::vector<std::int16_t> pcm(samples.size());
  std::transform(samples.begin(), samples.end(), pcm.begin(), [](float s) {
    // The clamp keeps the cast in range: 1.0 becomes 32767, -1.0 becomes -32767 and 0.5 becomes
    // 16383.
    return static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f);  // truncates toward zero
  });

  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = kPlaybackRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = kPlaybackRate * 2;
  // Auto-reset, and declared before the device is opened so that it outlives it. waveOut also
  // signals it on opening, so a wake-up alone doesn't mean the block has played.
  const UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!event) return false;
  HWAVEOUT out = nullptr;
  if (waveOutOpen(&out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(event.get()), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR) {
    return false;
  }
  WAVEHDR header{};
  header.lpData = reinterpret_cast<LPSTR>(pcm.data());
  header.dwBufferLength = static_cast<DWORD>(pcm.size() * sizeof(std::int16_t));
  bool done = false;
  if (waveOutPrepareHeader(out, &header, sizeof(header)) == MMSYSERR_NOERROR) {
    if (waveOutWrite(out, &header, sizeof(header)) == MMSYSERR_NOERROR) {
      if (times) times->to_write_ms = elapsed_ms(start_counter);
      const ULONGLONG written = GetTickCount64();
      while (true) {
        // Checked before the stop flag, so a block that has already played to its end still counts
        // as done.
        if ((header.dwFlags & WHDR_DONE) != 0) {
          done = true;
          break;
        }
        if (stop.load() || GetTickCount64() - written >= kPlaybackLimitMs) break;
        WaitForSingleObject(event.get(), kStepMs);
      }
      // Reset makes the driver give the block back; while it is still queued, unpreparing fails
      // and the driver may still read `pcm`.
      if (!done) waveOutReset(out);
    }
    waveOutUnprepareHeader(out, &header, sizeof(header));
  }
  waveOutClose(out);
  return done;
}

WaveOutPlayback::WaveOutPlayback(ExportsSource exports) : source_(std::move(exports)) {}

WaveOutPlayback::~WaveOutPlayback() {
  abandon();
  reap_abandoned(true);
}

bool WaveOutPlayback::start(int mode, VoiceSettings word, std::vector<float> samples) {
  reap_abandoned(false);
  if (current_ != nullptr) return false;
  auto task = std::make_unique<Task>();
  Task* t = task.get();
  const std::uint64_t started = counter_now();
  try {
    // The thread holds a plain pointer to the Task, which stays valid when the unique_ptr moves to
    // current_ or abandoned_. It uses its own copy of source_, not `this`.
    t->thread = std::thread([t, mode, word, started, source = source_, s = std::move(samples)]() mutable {
      const VoiceExports exports = mode == 2 && source ? source() : VoiceExports{};
      t->result = play_recording(mode, word, std::move(s), exports, t->stop, &t->times, started);
      // Stored last: the release pairs with the acquire loads, so whoever sees done also sees
      // result and times.
      t->done.store(true, std::memory_order_release);
    });
  } catch (...) {
    return false;
  }
  current_ = std::move(task);
  return true;
}

bool WaveOutPlayback::finished() const {
  return current_ != nullptr && current_->done.load(std::memory_order_acquire);
}

std::optional<bool> WaveOutPlayback::take_result() {
  // Empty both when there is no task and when it is still running.
  if (!finished()) return std::nullopt;
  current_->thread.join();  // it has finished: the join is immediate
  const bool result = current_->result;
  last_times_ = current_->times;
  current_.reset();
  return result;
}

void WaveOutPlayback::request_stop() {
  if (current_ != nullptr) current_->stop.store(true);
}

void WaveOutPlayback::abandon() {
  if (current_ == nullptr) return;
  current_->stop.store(true);
  abandoned_.push_back(std::move(current_));
  reap_abandoned(false);
}

// With `wait` set, this blocks until every abandoned thread ends. Otherwise it joins just those
// already done, and a later call collects the rest.
void WaveOutPlayback::reap_abandoned(bool wait) {
  auto it = abandoned_.begin();
  while (it != abandoned_.end()) {
    Task& t = **it;
    if (wait || t.done.load(std::memory_order_acquire)) {
      if (t.thread.joinable()) t.thread.join();
      it = abandoned_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tessaron::voice
