#pragma once
// The device area: the Devices page's two columns of cards over the portable page model, its
// change notifications and debounce timers (4: rebuild, 5: refresh), and the selected
// microphone's row for the voice and gain pages. Main thread only.

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tray/devices/core/device_drawing.h"
#include "tray/devices/core/device_rows.h"
#include "tray/devices/win/session_area.h"
#include "tray/shell/win/shell.h"

namespace tessaron::devices {

// The selected microphone's card, while the rows exist.
struct SelectedRow {
  const Endpoint& endpoint;
  const EndpointState& state;
  EndpointControl& control;
};

class DeviceArea final : public shell::Area,
                         private shell::DeviceColumns,
                         private shell::ControlOwner,
                         private RowWindows {
 public:
  // Makes the endpoint source once the window exists (Core Audio posts to it).
  using SourceFactory = std::function<std::unique_ptr<EndpointSource>(HWND window)>;
  // make_sessions: where the programs' rows under the cards come from (Core Audio's session
  // managers when empty).
  explicit DeviceArea(SourceFactory make_source = {}, SessionArea::SourceFactory make_sessions = {});
  ~DeviceArea() override;

  bool start(shell::Shell& shell) override;
  void stop() override;

  // The row of the selected microphone (Shell::selected_microphone_id), if it is listed.
  std::optional<SelectedRow> selected_row();
  // Re-reads that row's state (the voice page's refresh on EndpointValuesChanged).
  void refresh_selected();
  // Told where the gain page opens (its offset, the level item to focus) just before the
  // gain button switches to it.
  void on_gain_opened(std::function<void(const GainPageEntry&)> handler) { gain_opened_ = std::move(handler); }

  // What the object-count check drives: one meter tick and one rebuild, as the timers would.
  void tick_meters() { meter_tick(); }
  void rebuild_now();
  std::size_t row_window_count() const;
  std::size_t program_window_count() const { return sessions_.window_count(); }

 private:
  // DeviceColumns
  void enter() override;
  void release() override;
  int assign_geometry(int section) override;
  void place_rows(int section, int scroll_position) override;
  void paint_section(int section, HDC dc, const RECT& client) override;
  void tab_controls(std::vector<HWND>& out) const override;
  HWND default_speaker_select() const override;
  void meter_tick() override;
  ButtonLookup microphone_button(std::wstring_view endpoint_id, shell::BackFocus which) const override;

  // ControlOwner
  void clicked(HWND control) override;
  bool draw(const DRAWITEMSTRUCT& item) override;
  bool enter_clicks(HWND control) const override;
  std::optional<LRESULT> notify(const NMHDR& header) override;
  void scrolled(HWND control) override;
  void pressed(HWND control, int x) override;
  void focused(HWND control) override;

  // RowWindows
  void create_row(int section, std::size_t index, const DeviceRow& row) override;
  void destroy_rows(int section) override;
  std::optional<Focus> focused(int section) const override;
  void focus(int section, std::size_t index, RowControl control) override;
  void show_values(int section, std::size_t index, const RowValues& values) override;

  struct Where {
    int section = 0;
    std::size_t index = 0;
    RowControl control = RowControl::Select;
  };
  std::optional<Where> locate(HWND control) const;
  HWND window_of(int section, std::size_t index, RowControl control) const;
  ControlPaint paint_state(const Where& at, HWND control, int w, int h) const;
  void apply_slider(const Where& at, HWND slider);
  void report(const DevicePageModel::Outcome& outcome);
  void on_rebuild_timer();
  void on_refresh_timer();

  SourceFactory make_source_;
  shell::WindowRoutes* routes_ = nullptr;
  shell::PopupContent* popup_content_ = nullptr;
  const shell::PopupQueries* popup_state_ = nullptr;
  shell::PopupActions* popup_actions_ = nullptr;
  shell::StatusLine* status_line_ = nullptr;
  std::unique_ptr<EndpointSource> source_;
  std::unique_ptr<DevicePageModel> model_;
  SessionArea sessions_;
  std::array<std::vector<std::array<HWND, kRowControlCount>>, kDeviceSectionCount> windows_{};
  std::function<void(const GainPageEntry&)> gain_opened_;
};

}  // namespace tessaron::devices
