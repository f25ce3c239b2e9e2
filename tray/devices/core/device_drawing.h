#pragma once
// How the device page looks, as draw lists for the shell's painter: the section pane with its
// cards, the row buttons, the volume slider, and where each control of a row goes.

#include <array>
#include <optional>

#include "tray/devices/core/device_rows.h"
#include "tray/shell/core/draw_ops.h"
#include "tray/shell/core/geometry.h"

namespace tessaron::devices {

// Control rectangles of one row in the pane's client pixels for a scroll position; none for
// the controls the row does not have. Every size is at least 1 pixel.
std::array<std::optional<shell::Rect>, kRowControlCount> row_control_rects(const DeviceRow& row, int pane_width,
                                                                           int scroll_position, int dpi);

struct SectionPaint {
  int section = kSpeakers;
  int pane_width = 1;
  int scroll_position = 0;
  int view_height = 1;
  int dpi = 96;
  bool high_contrast = false;
};

// The pane under the controls (after the shell filled it): the empty or failure line, or the
// cards with the volume percentages.
shell::DrawList section_ops(const DeviceSection& section, const SectionPaint& paint);

struct ControlPaint {
  int section = kSpeakers;
  int width = 1;
  int height = 1;
  int dpi = 96;
  bool is_default = false;  // the row is its section's default device
  bool hovered = false;     // the window under the cursor is the control
  bool focused = false;     // keyboard mode and the focus on the control
  bool high_contrast = false;
};

shell::DrawList row_button_ops(RowControl control, const DeviceRow& row, const ControlPaint& paint);
shell::DrawList slider_ops(const DeviceRow& row, int position, const ControlPaint& paint);
// The mute button and the volume slider by their values alone, for every row that has them.
shell::DrawList mute_button_ops(bool muted, const ControlPaint& paint);
shell::DrawList volume_slider_ops(bool muted, int position, const ControlPaint& paint);

// The rectangle grown to at least one pixel each way (a window is never made smaller).
shell::Rect at_least_one_pixel(shell::Rect r);

// Where a press at x (client pixels) puts the slider of that width: 0..100.
int slider_jump_position(int x, int width, int dpi);

}  // namespace tessaron::devices
