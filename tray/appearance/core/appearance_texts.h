/*
 * Fixed Russian strings for the setup's status, buttons and footer, held as compile-time views,
 * with a mapping from a finished run's exit code to one of the status strings.
 */
#pragma once
// What the settings page and the footer show about the appearance setup.

#include <string_view>

namespace tessaron::appearance {

// The size given here is repeated in kInstallButtonText, so the two have to change together.
inline constexpr std::wstring_view kSetupStartedText = L"Подключаем оформление. Первая загрузка займёт около 142 МБ.";
inline constexpr std::wstring_view kSetupStartFailedText = L"Не удалось начать установку. Повторите попытку.";
inline constexpr std::wstring_view kSetupCancellingText = L"Завершаем текущую операцию…";
inline constexpr std::wstring_view kSetupCancelFailedText = L"Не удалось отменить установку. Повторите попытку.";
inline constexpr std::wstring_view kSetupDoneText = L"Оформление подключено.";
inline constexpr std::wstring_view kSetupCancelledText = L"Установка отменена.";
inline constexpr std::wstring_view kSetupFailedText =
    L"Не удалось подключить оформление. Проверьте доступ к GitHub и повторите попытку.";
// setup_result_text never returns this one; finished_run_text picks it for exit code 1 with a
// matching error head.
inline constexpr std::wstring_view kSetupUnavailableText = L"Оформление недоступно в этой сборке.";

inline constexpr std::wstring_view kInstallButtonText = L"Подключить оформление · 142 МБ";
inline constexpr std::wstring_view kCancelButtonText = L"Отменить установку";
inline constexpr std::wstring_view kSetupFooterText = L"Подключаем оформление…";

// The status text for the exit code of a finished run.
constexpr std::wstring_view setup_result_text(unsigned exit_code) {
  // Codes other than 0 and 2 count as failure, including the 1 that poll_setup substitutes when
  // the code cannot be read.
  if (exit_code == 0) return kSetupDoneText;
  if (exit_code == 2) return kSetupCancelledText;
  return kSetupFailedText;
}

}  // namespace tessaron::appearance
