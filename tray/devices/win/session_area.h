#pragma once
// The programs' rows under the device cards on the Win32 side: their mute buttons and sliders
// over the portable SessionPageModel, the icons, the session events taken from their queue on
// the main thread (message SessionEvents) and the re-read they ask for (timer 16). The device
// area owns it and calls it where its own rows are built, laid out, painted and released.
// Main thread only; the queue is filled by the system's threads.

#include <windows.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tray/devices/core/session_drawing.h"
#include "tray/devices/core/session_rows.h"
#include "tray/shell/win/shell.h"

namespace tessaron::devices {

class SessionArea final : private SessionWindows, private shell::ControlOwner {
 public:
  // Makes the session source for the queue the system's threads push into.
  using SourceFactory = std::function<std::unique_ptr<SessionSource>(std::shared_ptr<SessionEventQueue>)>;
  explicit SessionArea(SourceFactory make_source = {});
  ~SessionArea() override;

  void start(shell::Shell& shell, const DevicePageModel& page);
  // The cards were read again: brings every card's rows in line. Whether the layout changed.
  bool sync();
  // Every row window, icon and the source's hold let go (the popup hides).
  void release();

  int below_dip(int section, std::wstring_view endpoint_id) const { return model_->below_dip(section, endpoint_id); }
  void place(int section, int scroll_position);
  void paint(int section, HDC dc, const SectionPaint& paint);
  // The rows' windows under one card, top to bottom, for the Tab order.
  void tab_controls(int section, std::wstring_view endpoint_id, std::vector<HWND>& out) const;
  std::size_t window_count() const;

 private:
  struct RowWindowsOf {
    std::array<HWND, kSessionControlCount> controls{};
    HICON icon = nullptr;  // owned by icons_
  };
  using Key = std::pair<int, std::wstring>;

  // SessionWindows
  void create_row(int section, std::wstring_view endpoint_id, std::size_t index, const SessionRow& row) override;
  void destroy_rows(int section, std::wstring_view endpoint_id) override;
  std::optional<Focus> focused(int section) const override;
  void focus(int section, std::wstring_view endpoint_id, std::size_t index, SessionControl control) override;
  void show_values(int section, std::wstring_view endpoint_id, std::size_t index,
                   const SessionRowValues& values) override;

  // ControlOwner
  void clicked(HWND control) override;
  bool draw(const DRAWITEMSTRUCT& item) override;
  bool enter_clicks(HWND control) const override;
  std::optional<LRESULT> notify(const NMHDR& header) override;
  void scrolled(HWND control) override;
  void pressed(HWND control, int x) override;
  void focused(HWND control) override;

  struct Where {
    int section = 0;
    std::wstring endpoint_id{};
    std::size_t index = 0;
    SessionControl control = SessionControl::Mute;
  };
  std::optional<Where> locate(HWND control) const;
  const SessionRow* row_at(const Where& at) const;
  const DeviceRow* card_of(int section, std::wstring_view endpoint_id) const;
  ControlPaint paint_state(const Where& at, HWND control, int w, int h) const;
  void apply_slider(const Where& at, HWND slider);
  void report(const SessionPageModel::Outcome& outcome);
  HICON load_icon(const std::vector<std::wstring>& paths);
  void on_events();
  void on_reread_timer();

  SourceFactory make_source_;
  shell::Shell* shell_ = nullptr;
  const DevicePageModel* page_ = nullptr;
  std::shared_ptr<SessionEventQueue> queue_;
  std::unique_ptr<SessionSource> source_;
  std::unique_ptr<SessionPageModel> model_;
  std::map<Key, std::vector<RowWindowsOf>> windows_;
  std::map<std::wstring, HICON> icons_;  // by path; null: that path gave no icon
};

}  // namespace tessaron::devices
