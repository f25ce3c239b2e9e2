#pragma once
// The device page's model: two sections (speakers, microphones) with one row per active
// endpoint, how rows are rebuilt and refreshed, and what a click on a row's control does.
// The windows of a row live on the platform side behind RowWindows; this class decides when
// they are made, refreshed, focused and destroyed.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/devices/core/endpoint_control.h"

namespace tessaron::devices {

// A row's five controls, in the Tab order of a card.
enum class RowControl { Select = 0, Mute = 1, Volume = 2, Gain = 3, Voice = 4 };
inline constexpr int kRowControlCount = 5;

inline constexpr int kSpeakers = 0;
inline constexpr int kMicrophones = 1;
inline constexpr int kDeviceSectionCount = 2;

struct DeviceRow {
  Endpoint endpoint{};
  std::unique_ptr<EndpointControl> control{};
  EndpointState state{};
  bool hasGainButton = false;   // decided when the row is made: a usable boost control then
  bool hasVoiceButton = false;  // microphones
  int top = 0;                  // pixels inside the section's content
  int height = 0;
  int meterLevel = 0;           // 0..16 lit bars
  bool has(RowControl c) const {
    return (c != RowControl::Gain || hasGainButton) && (c != RowControl::Voice || hasVoiceButton);
  }
};

struct DeviceSection {
  Flow flow = Flow::Render;
  EndpointList list{};
  std::vector<DeviceRow> rows{};
  int contentHeight = 0;
  bool is_default(const DeviceRow& row) const { return !list.defaultId.empty() && row.endpoint.id == list.defaultId; }
};

// What a row's windows show after a refresh.
struct RowValues {
  std::optional<int> slider_position{};  // set when the volume is known
  bool slider_enabled = false;
  bool mute_enabled = false;
  std::wstring select_text{};
  std::wstring mute_text{};
  std::wstring volume_text{};
  std::wstring gain_text{};
  std::wstring voice_text{};
};

RowValues row_values(const DeviceRow& row, bool is_default);

class RowWindows {
 public:
  virtual ~RowWindows() = default;
  // Makes and shows the windows of one new row (the gain and voice buttons as row.has says).
  virtual void create_row(int section, std::size_t index, const DeviceRow& row) = 0;
  // Destroys every row window of the section.
  virtual void destroy_rows(int section) = 0;
  // The focused control when it belongs to a row of the section.
  struct Focus {
    std::size_t index = 0;
    RowControl control = RowControl::Select;
  };
  virtual std::optional<Focus> focused(int section) const = 0;
  virtual void focus(int section, std::size_t index, RowControl control) = 0;
  // Brings the windows to the values; writes a text or a position only when it differs.
  virtual void show_values(int section, std::size_t index, const RowValues& values) = 0;
};

// The failure texts of the page.
inline constexpr std::wstring_view kSetDefaultFailed = L"Не удалось переключить устройство.";
inline constexpr std::wstring_view kMuteFailed = L"Не удалось изменить звук.";
inline constexpr std::wstring_view kVolumeFailed = L"Не удалось изменить громкость.";
std::wstring_view empty_section_text(int section, HResult list_result);

class DevicePageModel {
 public:
  DevicePageModel(EndpointSource& source, RowWindows& windows);
  ~DevicePageModel();
  DevicePageModel(const DevicePageModel&) = delete;
  DevicePageModel& operator=(const DevicePageModel&) = delete;

  // Re-reads both lists; a section whose list changed (count, or any id or name at the same
  // position) gets new rows, keeping the focused control of a device that is still there.
  // Then refresh_values. Returns whether any section's rows were recreated.
  bool rebuild_rows();
  void refresh_values();
  // Destroys every row and forgets the lists (the popup hides).
  void release();

  // Card tops and heights and the content height, in pixels at the DPI. below gives the room
  // under a card for what hangs off it (its programs' rows), DIP.
  using BelowCard = std::function<int(const DeviceRow&)>;
  int assign_geometry(int section, int dpi, const BelowCard& below = {});

  // Timer 6: the microphones' meters for the rows at least partly in view; returns the rows
  // whose bar count changed.
  std::vector<std::size_t> meter_tick(int scroll_position, int view_height);

  // What the clicks do: whether anything was tried, and the failure text when it failed (the
  // status line is cleared on success).
  struct Outcome {
    bool acted = false;
    std::optional<std::wstring_view> failure{};
  };
  // Makes the row's device the default. The caller rebuilds the rows afterwards, but not
  // inside the clicked button's own notification: the rebuild may destroy that button.
  Outcome select(int section, std::size_t index);
  Outcome toggle_mute(int section, std::size_t index);
  // The slider moved to position: the volume follows when it differs from the last state.
  // When the device refuses, the row's windows are brought back to the state read after it.
  Outcome apply_slider(int section, std::size_t index, int position);

  const DeviceSection& section(int s) const { return sections_[static_cast<std::size_t>(s)]; }
  DeviceRow* find_row(int s, std::wstring_view id);
  const DeviceRow* find_row(int s, std::wstring_view id) const;

 private:
  void recreate(int s, EndpointList list);
  EndpointSource& source_;
  RowWindows& windows_;
  std::array<DeviceSection, kDeviceSectionCount> sections_{};
};

// The list is the one shown: same count and, position by position, the same id and names.
bool same_endpoints(const EndpointList& a, const EndpointList& b);

// Lit bars for a peak (one bar per 4 dB, full at 0 dBFS, the first at -60 dBFS), rising at
// once and falling one bar per tick.
int meter_level(float peak, bool muted, int previous);

// Where the gain page opens for a microphone: the page offset (a multiple of 32) and the
// level item to focus (500 + step within the page); none without a usable boost.
struct GainPageEntry {
  int offset = 0;
  int focus_item = 500;
};
std::optional<GainPageEntry> gain_page_entry(const EndpointState& state);

}  // namespace tessaron::devices
