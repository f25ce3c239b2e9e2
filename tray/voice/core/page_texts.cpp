/*
 * Maps page and meter state to the wording and buttons shown, with no state of its own.
 * page_status_text, status_chip and action_button read the same PageFlags, and in all three an
 * installation without readable settings is tested ahead of the finer flags. The order of the
 * tests is the priority when several flags are set.
 */
#include "tray/voice/core/page_texts.h"

#include <array>

namespace tessaron::voice {

namespace {
constexpr std::array<std::wstring_view, 5> kProfileNames = {L"Естественный", L"Общение", L"Студийный",
                                                            L"Шумное помещение", L"Слабый микрофон"};
// Indexed like kProfileNames, so a profile added or moved in one array must change in the other
// too.
constexpr std::array<std::wstring_view, 5> kProfileSubtitles = {
    L"Сохранить естественный тембр", L"Для звонков и разговоров", L"Больше тепла и чёткости",
    L"Сильнее приглушать фоновый шум", L"Сделать тихую речь громче"};
constexpr unsigned kCommunication = 1;
}  // namespace

std::wstring_view profile_name(unsigned profile) {
  return kProfileNames[profile < kProfileNames.size() ? profile : kCommunication];
}

std::wstring_view profile_subtitle(unsigned profile) {
  return kProfileSubtitles[profile < kProfileSubtitles.size() ? profile : kCommunication];
}

namespace {
// The registration is there but the object has no word to follow: it passes audio through.
bool installed_without_settings(const PageFlags& f) { return f.installed && f.settings_unavailable; }
}  // namespace

std::wstring_view page_status_text(const PageFlags& f) {
  if (installed_without_settings(f)) return text::kStatusSettingsUnavailable;
  // Tested before the plain not-installed case, so a failed save is reported even when nothing is
  // installed.
  if (f.save_failed) return f.installed ? text::kStatusNotAppliedInstalled : text::kStatusNotSaved;
  if (!f.installed) return text::kStatusNotInstalled;
  if (f.enhancements_off) return text::kStatusEnhancementsOff;
  if (f.engine_changed) return text::kStatusEngineChanged;
  return text::kStatusConnected;
}

StatusChip status_chip(const PageFlags& f) {
  if (!f.installed || installed_without_settings(f)) return {text::kChipOnlyTessaron, false};
  // Ranks above save_failed here, while page_status_text tests save_failed first; with both set,
  // chip and status speak of different things.
  if (f.enhancements_off) return {text::kChipWindowsOff, false};
  if (f.save_failed) return {text::kChipChanges, false};
  return {text::kChipOn, true};
}

ActionButton action_button(const PageFlags& f) {
  // Installing again writes a fresh settings file.
  if (installed_without_settings(f)) return {kApplyButtonId, text::kEnableInApps, shell::PageItemKind::AccentButton};
  // Disabling is offered only when nothing waits to be applied; after a failed save the button
  // applies the changes instead.
  if (f.installed && !f.save_failed) return {kDisableButtonId, text::kDisableInApps, shell::PageItemKind::Button};
  if (f.installed) return {kApplyButtonId, text::kApplyForCalls, shell::PageItemKind::AccentButton};
  return {kApplyButtonId, text::kEnableInApps, shell::PageItemKind::AccentButton};
}

std::wstring apply_failure_text(unsigned long code) {
  return L"Не удалось изменить обработку. Код Windows " + std::to_wstring(code) + L".";
}

// For 5 this gives the same wording as kCheckSpeak5.
std::wstring countdown_text(int seconds_left) {
  return L"Говорите. Осталось " + std::to_wstring(seconds_left) + L" с.";
}

std::wstring_view check_panel_text(MeterState state, std::wstring_view check_text) {
  if (state == MeterState::AccessDenied || state == MeterState::Unavailable) return text::kCheckAccess;
  if (state == MeterState::WindowsOnly) return text::kCheckNoSource;
  // This is the caller's own view handed back, so its text must outlive the result.
  return check_text;
}

RecordButton record_button(MeterState state, bool check_running) {
  // A running check wins over the meter state, so it can be stopped even after the microphone
  // fails.
  if (check_running) return {text::kStop, true};
  const bool retry = state == MeterState::AccessDenied || state == MeterState::Unavailable;
  if (retry) return {text::kRetry, true};
  // Recording needs flowing packets; InputOnly qualifies although no processed signal exists.
  return {text::kRecord, state == MeterState::Processing || state == MeterState::InputOnly};
}

}  // namespace tessaron::voice
