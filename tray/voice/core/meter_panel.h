#pragma once
// The before/after level panel of the voice page (item 410): its hint and its drawing as data.
// Colours are resolved here, because the bar's red and amber are fixed colours, not palette
// slots; the platform side only replays the list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/voice_settings.h"
#include "tray/shell/core/draw_ops.h"
#include "tray/shell/core/geometry.h"
#include "tray/shell/core/palette.h"
#include "tray/voice/core/meter_state.h"
#include "tray/voice/core/voice_page_ports.h"

namespace tessaron::voice {

namespace hint {
inline constexpr std::wstring_view kConnecting = L"Подключаем микрофон…";
inline constexpr std::wstring_view kInputOnly = L"Не удалось запустить обработку. Доступен только входной сигнал.";
inline constexpr std::wstring_view kWindowsOnly = L"Драйвер передаёт только звук Windows. Сравнение недоступно.";
inline constexpr std::wstring_view kAccessDenied = L"Разрешите доступ к микрофону в параметрах Windows.";
inline constexpr std::wstring_view kUnavailable = L"Микрофон недоступен. Проверьте подключение и повторите попытку.";
inline constexpr std::wstring_view kMuted = L"Микрофон выключен. Вернитесь к списку и нажмите на значок микрофона.";
inline constexpr std::wstring_view kVolumeZero = L"Громкость микрофона на нуле. Поднимите её в списке устройств.";
inline constexpr std::wstring_view kOverload = L"Перегрузка. Уменьшите усиление микрофона.";
inline constexpr std::wstring_view kSuppressionOff = L"Включите шумоподавление, чтобы приглушить клавиши и фон в паузах.";
inline constexpr std::wstring_view kBelowScale =
    L"После обработки звук ниже шкалы. Заговорите или отключите шумоподавление.";
inline constexpr std::wstring_view kSpeak = L"Говорите, затем сделайте паузу, чтобы сравнить фоновый шум.";
}  // namespace hint

// The hint under the bars, first match of the table.
std::wstring_view meter_hint(const MeterSnapshot& snapshot, const std::optional<MicrophoneLevelState>& microphone,
                             VoiceSettings word);

inline constexpr shell::Colour kMeterRed = shell::rgb(0xF4, 0x63, 0x5B);
inline constexpr shell::Colour kMeterAmber = shell::rgb(0xF9, 0xB7, 0x42);

// Below this panel width (DIP) the panel is narrow: short labels, 24 segments, no scale.
inline constexpr int kNarrowPanelDip = 520;

// Segments of the bar for a panel width in DIP.
int segment_count(int panel_width_dip);

// How many segments a level lights: MulDiv(level + 72, N, 72).
int lit_segments(int level_db, int segments);

// Colour of lit segment k by its upper edge E = MulDiv(72, k + 1, N) - 72 dB.
shell::Colour segment_colour(int k, int segments, const shell::Palette& palette, bool high_contrast);

// "≤−72" below -71 dB, else the integer with an ASCII minus; then the unit.
std::wstring level_value_text(int level_db, bool narrow);

struct PanelOp {
  enum class Type { RoundRect, Fill, Text };
  Type type = Type::Fill;
  shell::Rect rect{};
  shell::Colour fill = 0;
  shell::Colour outline = 0;
  int radius = 0;  // pixels
  shell::FontRole font = shell::FontRole::smallFont;
  shell::Colour colour = 0;
  std::wstring text{};
  unsigned flags = 0;  // shell::text_flag
};

struct MeterPanelInput {
  int width = 1;  // pixels
  int height = 1;
  int dpi = 96;
  MeterSnapshot snapshot{};
  std::wstring_view hint{};
  bool high_contrast = false;
};

std::vector<PanelOp> meter_panel_ops(const MeterPanelInput& input, const shell::Palette& palette);

}  // namespace tessaron::voice
