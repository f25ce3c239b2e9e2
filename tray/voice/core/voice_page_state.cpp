#include "tray/voice/core/voice_page_state.h"

#include "tray/voice/core/win_error.h"

namespace tessaron::voice {

namespace {

constexpr std::uint32_t kWordEngineBit = voice_bits::economy_engine;

// Sets the popup's busy flag for a scope and clears it on every way out.
class BusyScope {
 public:
  explicit BusyScope(BusyFlag& flag) : flag_(flag) { flag_.set_busy(true); }
  ~BusyScope() { flag_.set_busy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  BusyFlag& flag_;
};

}  // namespace

VoicePageState::VoicePageState(VoiceStore& store, MeterControl& meter, PlaybackTasks& playback)
    : store_(store), meter_(meter), playback_(playback) {}

bool VoicePageState::owns_command(int id) const {
  return (id >= 410 && id <= 442) || (id >= 460 && id <= 466);
}

PageAction VoicePageState::command(int id, void* owner, BusyFlag& busy) {
  if (id == item_id::kProfile) return PageAction::OpenProfilePage;
  if (id == item_id::kEconomy) {
    change_word((word_ & ~kWordEngineBit) | kWordEngineBit);
    return PageAction::Relayout;
  }
  if (id == item_id::kHighQuality) {
    change_word(word_ & ~kWordEngineBit);
    return PageAction::Relayout;
  }
  if (id >= item_id::kFirstOption && id < item_id::kFirstOption + item_id::kOptionCount) {
    change_word(word_ ^ (16u << (id - item_id::kFirstOption)));
    return PageAction::Relayout;
  }
  if (id >= item_id::kFirstProfile && id < item_id::kFirstProfile + kProfileCount) {
    change_word((word_ & ~voice_bits::profile_mask) | static_cast<std::uint32_t>(id - item_id::kFirstProfile));
    return PageAction::BackToVoicePage;
  }
  if (id == item_id::kRestoreDefaults) {
    change_word(kDefaultWord);
    return PageAction::BackToVoicePage;
  }
  if (id == item_id::kDisable || id == item_id::kApply) {
    BusyScope scope(busy);
    apply_or_remove(owner, id == item_id::kDisable);
    return PageAction::Relayout;
  }
  if (id == item_id::kRecord || id == item_id::kBefore || id == item_id::kAfter) {
    voice_check_command(id - item_id::kRecord);
    return PageAction::Relayout;
  }
  return PageAction::None;
}

void VoicePageState::open_voice_page(const std::wstring& endpoint_id) {
  reset_voice_check();
  endpoint_id_ = endpoint_id;
  word_ = store_.load_voice_settings(endpoint_id) | kProcessingOnBit;
  read_installation();
  flags_.save_failed = false;
  flags_.engine_changed = false;
  check_text_ = text::kCheckStart;
  page_status_text();
}

void VoicePageState::read_installation() {
  flags_.installed = store_.is_voice_installed(endpoint_id_);
  flags_.settings_unavailable = flags_.installed && !store_.is_settings_file_usable(endpoint_id_);
  flags_.enhancements_off = store_.are_enhancements_disabled(endpoint_id_);
}

void VoicePageState::page_status_text() { status_text_ = voice::page_status_text(flags_); }

void VoicePageState::change_word(VoiceSettings w) {
  if (check_running() || w == word_) return;
  if (flags_.installed && (w & kWordEngineBit) != (word_ & kWordEngineBit)) flags_.engine_changed = true;
  word_ = w;
  meter_.set_meter_word(w);
  flags_.save_failed = !store_.save_voice_settings(endpoint_id_, w, flags_.installed);
  page_status_text();
  if (has_recording()) check_text_ = text::kCheckPressAfter;
}

void VoicePageState::apply_or_remove(void* owner, bool remove) {
  if (check_running()) return;
  const std::uint32_t code = store_.apply_voice_processing(owner, endpoint_id_, word_, remove);
  if (code == 0) {
    const bool was_installed = flags_.installed;
    // What the helper reports is not taken on trust: the page shows what the registry and the
    // settings file now say.
    read_installation();
    flags_.save_failed = false;
    page_status_text();
    const bool done = flags_.installed != remove && !flags_.settings_unavailable;
    if (remove && done) {
      status_text_ = text::kStatusRemoved;
    } else if (was_installed == flags_.installed) {
      return;  // nothing changed for the meter: it keeps its capture mode
    } else if (done && !flags_.enhancements_off) {
      status_text_ = text::kStatusInstalled;
    }
    // The installation changed, so the meter chooses its capture mode again.
    meter_.start_live_meter(endpoint_id_, word_);
    return;
  }
  if (code == kErrorCancelled) {
    page_status_text();
  } else if (code == kErrorAlreadyExists) {
    status_text_ = text::kStatusDriverBusy;
  } else {
    status_text_ = apply_failure_text(code);
  }
}

void VoicePageState::enter_voice_page() { meter_.start_live_meter(endpoint_id_, word_); }

void VoicePageState::enter_profile_page() {
  meter_.stop_live_meter();
  snapshot_ = MeterSnapshot{};
}

}  // namespace tessaron::voice
