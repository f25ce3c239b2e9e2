/*
 * Holds the wording as compile-time views of string literals, which stay valid for the whole run,
 * and declares the functions that choose among them. The page fills one PageFlags and passes it to
 * page_status_text, status_chip and action_button, so its status line, chip and button follow from
 * the same facts. The voice check uses MeterState instead, through check_panel_text and
 * record_button. Only the texts with a number in them are built as owned strings.
 */
#pragma once
// Every text of the voice page and the voice check, and the decisions that pick them from the
// page's state.

#include <string>
#include <string_view>

#include "tray/shell/core/page_items.h"
#include "tray/voice/core/meter_state.h"

namespace tessaron::voice {

namespace text {
inline constexpr std::wstring_view kVoicePageTitle = L"Улучшение голоса";
inline constexpr std::wstring_view kProfilePageTitle = L"Профиль голоса";
inline constexpr std::wstring_view kMeterPanelName = L"Уровень микрофона до и после обработки";
inline constexpr std::wstring_view kProfileLink = L"Профиль";
inline constexpr std::wstring_view kEconomy = L"Экономный";
inline constexpr std::wstring_view kEconomyEngine = L"RNNoise";
inline constexpr std::wstring_view kHighQuality = L"Высокое качество";
inline constexpr std::wstring_view kHighQualityEngine = L"DeepFilterNet 3";
inline constexpr std::wstring_view kCheckHeading = L"Проверка голоса";
// The 5 is written out here and in kCheckSpeak5; both must follow kRecordingSeconds if the length
// changes.
inline constexpr std::wstring_view kRecord = L"Записать 5 с";
// Replaces kRecord while access is denied or the microphone is unavailable.
inline constexpr std::wstring_view kRetry = L"Повторить";
inline constexpr std::wstring_view kStop = L"Стоп";
// kCheckCompare quotes this label and kAfter, and kCheckPressAfter quotes kAfter, so a renamed
// label must change there as well.
inline constexpr std::wstring_view kBefore = L"До";
inline constexpr std::wstring_view kAfter = L"После";
inline constexpr std::wstring_view kDisableInApps = L"Отключить в приложениях";
// Offered when processing is installed but the last save failed, next to
// kStatusNotAppliedInstalled, which asks for this step.
inline constexpr std::wstring_view kApplyForCalls = L"Применить для звонков";
// kStatusSettingsUnavailable quotes this label word for word, and action_button offers it in that
// very case. Change them together.
inline constexpr std::wstring_view kEnableInApps = L"Включить в приложениях";
inline constexpr std::wstring_view kPeakProtection = L"Защита от пиков включена во всех профилях.";
inline constexpr std::wstring_view kRestoreDefaults = L"Вернуть стандартные настройки";

// Page status (control 434).
inline constexpr std::wstring_view kStatusNotAppliedInstalled =
    L"Изменения пока слышны только в Tessaron. Примените их для звонков.";
// For a failed save with nothing installed; with processing installed, kStatusNotAppliedInstalled
// is used.
inline constexpr std::wstring_view kStatusNotSaved = L"Не удалось сохранить выбор для этого микрофона.";
inline constexpr std::wstring_view kStatusNotInstalled =
    L"Включите обработку для звонков и игр. Настройка общая для всех пользователей ПК. Нужны права администратора.";
inline constexpr std::wstring_view kStatusEnhancementsOff =
    L"Включите «Улучшения звука» для этого микрофона в параметрах Windows.";
inline constexpr std::wstring_view kStatusEngineChanged =
    L"Настройки сохранены. Чтобы сменить режим в текущем звонке, подключитесь к нему заново.";
inline constexpr std::wstring_view kStatusConnected =
    L"Обработка голоса подключена к этому микрофону. Изменения сохраняются автоматически.";
// page_status_text never returns this text, kStatusInstalled or kStatusDriverBusy, since no flag
// stands for them; a caller that wants one must name it.
inline constexpr std::wstring_view kStatusRemoved =
    L"Обработка в приложениях отключена. Если звук не изменился, перезапустите Windows.";
inline constexpr std::wstring_view kStatusInstalled =
    L"Обработка подключена. Переподключите микрофон или перезапустите Windows.";
inline constexpr std::wstring_view kStatusSettingsUnavailable =
    L"Обработка установлена, но файл настроек недоступен. Нажмите «Включить в приложениях», чтобы восстановить его.";
inline constexpr std::wstring_view kStatusDriverBusy =
    L"Драйвер уже обрабатывает звук. Tessaron не может подключить второй обработчик.";

// Status chip in the header.
inline constexpr std::wstring_view kChipOnlyTessaron = L"Только в Tessaron";
// Shown only when processing is installed and its settings are readable.
inline constexpr std::wstring_view kChipWindowsOff = L"Отключено в Windows";
inline constexpr std::wstring_view kChipChanges = L"Есть изменения";
inline constexpr std::wstring_view kChipOn = L"Включено для приложений";

// Voice check texts.
inline constexpr std::wstring_view kCheckStart = L"Запишите фразу и сравните звучание.";
inline constexpr std::wstring_view kCheckPressAfter = L"Нажмите «После» для сравнения.";
inline constexpr std::wstring_view kCheckStopped = L"Запись остановлена.";
inline constexpr std::wstring_view kCheckStopping = L"Останавливаем…";
inline constexpr std::wstring_view kCheckSpeak5 = L"Говорите. Осталось 5 с.";
// Covers both a refused access and an unavailable device, and takes the place of whatever text the
// check had.
inline constexpr std::wstring_view kCheckAccess = L"Проверьте доступ к микрофону.";
inline constexpr std::wstring_view kCheckListenOriginal = L"Слушаете оригинал…";
inline constexpr std::wstring_view kCheckListenProcessed = L"Слушаете обработанный звук…";
inline constexpr std::wstring_view kCheckCannotPlay = L"Не удалось воспроизвести запись.";
inline constexpr std::wstring_view kCheckCompare = L"Сравните «До» и «После».";
inline constexpr std::wstring_view kCheckInterrupted = L"Запись прервалась. Проверьте микрофон.";
inline constexpr std::wstring_view kCheckPlaybackStopped = L"Воспроизведение остановлено.";
inline constexpr std::wstring_view kCheckChangeProfile = L"Смените профиль и сравните ещё раз.";
inline constexpr std::wstring_view kCheckOutput = L"Проверьте устройство вывода.";
// For WindowsOnly, where the signal arrives already processed and there is no original to record.
inline constexpr std::wstring_view kCheckNoSource = L"Исходный звук недоступен.";
}  // namespace text

// Profile name and subtitle by index 0..4 (other values read as Communication, like the word).
std::wstring_view profile_name(unsigned profile);
std::wstring_view profile_subtitle(unsigned profile);

// The page's flags, computed on opening and after every apply, remove or change.
struct PageFlags {
  // When false, the status ignores enhancements_off and engine_changed, and the chip ignores every
  // other flag.
  bool installed = false;
  bool enhancements_off = false;
  // Counts with or without an installation, but selects a different status text in each case.
  bool save_failed = false;
  // Lowest priority: it alters only the status line and leaves the chip at kChipOn.
  bool engine_changed = false;
  // Installed, but the endpoint settings file cannot be read (missing, of the wrong size, or
  // not a plain file): the processing object passes the microphone through unprocessed.
  bool settings_unavailable = false;
};

// First match wins: unreadable settings, failed save, not installed, enhancements off, engine
// changed, then connected.
std::wstring_view page_status_text(const PageFlags& flags);

struct StatusChip {
  std::wstring_view text;
  // True only for kChipOn, so the accent means installed, readable, saved and not switched off in
  // Windows.
  bool positive = false;  // accent on selectedFill; otherwise muted
};
StatusChip status_chip(const PageFlags& flags);

inline constexpr int kDisableButtonId = 440;
// Shared by enabling, repairing and applying; the id alone does not tell which label was shown.
inline constexpr int kApplyButtonId = 441;

struct ActionButton {
  int id = kApplyButtonId;
  std::wstring_view text;
  shell::PageItemKind kind = shell::PageItemKind::AccentButton;
};
ActionButton action_button(const PageFlags& flags);

// "Не удалось изменить обработку. Код Windows N."
std::wstring apply_failure_text(unsigned long code);

// "Говорите. Осталось N с."
std::wstring countdown_text(int seconds_left);

// The check panel's text (control 433's subtitle).
std::wstring_view check_panel_text(MeterState state, std::wstring_view check_text);

struct RecordButton {
  std::wstring_view text;
  // When false the label stays kRecord but cannot be pressed, as while connecting. Stop and retry
  // are always enabled.
  bool enabled = false;
};
RecordButton record_button(MeterState state, bool check_running);

}  // namespace tessaron::voice
