// Replaying the shell's draw lists with GDI: the window, the panes, the navigation button and
// the page items.

#include "tray/shell/win/popup_controller.h"

#include <cmath>
#include <vector>

#include "tray/shell/core/app_constants.h"
#include "tray/shell/core/item_drawing.h"
#include "tray/shell/core/window_drawing.h"

namespace tessaron::shell {

namespace {

// Turns lists of drawing operations into GDI calls. paint_window(), paint_pane() and
// draw_control() gather the current state, have a list built from it and pass it to draw_ops(),
// which looks up colours in the palette and replays the operations in order. Shapes are coloured
// through the DC's stock brush and pen, so the line helpers rely on draw_ops() having selected
// both. Device sections and adopted controls are finished by their owners. The pane rectangles
// come from the last layout().
UINT text_format(unsigned flags) {
  // Without this flag DrawText() would take an ampersand in a text as an underline mark.
  UINT f = DT_NOPREFIX;
  if (flags & text_flag::kSingleLine) f |= DT_SINGLELINE;
  if (flags & text_flag::kVCenter) f |= DT_VCENTER;
  if (flags & text_flag::kEndEllipsis) f |= DT_END_ELLIPSIS;
  if (flags & text_flag::kHCenter) f |= DT_CENTER;
  if (flags & text_flag::kRight) f |= DT_RIGHT;
  if (flags & text_flag::kWordBreak) f |= DT_WORDBREAK;
  return f;
}

RECT to_rect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// A wide line as a filled quadrilateral in the DC brush and pen, so that painting needs no
// pen of its own width (no GDI object is made per paint).
void draw_line(HDC dc, const DrawOp& op, COLORREF colour) {
  const double dx = op.rect.right - op.rect.left;
  const double dy = op.rect.bottom - op.rect.top;
  const double length = std::sqrt(dx * dx + dy * dy);
  // Two equal end points have no direction, and the division below would be by zero.
  if (length <= 0) return;
  const double half = op.pen_width / 2.0;
  // (nx, ny) is the line's perpendicular, half the pen width long. From (0,0) to (10,0) with width
  // 4 it is (0,2), so the corners are (0,2), (10,2), (10,-2) and (0,-2).
  const double nx = -dy / length * half;
  const double ny = dx / length * half;
  auto pt = [](double x, double y) { return POINT{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))}; };
  const POINT corners[4] = {pt(op.rect.left + nx, op.rect.top + ny), pt(op.rect.right + nx, op.rect.bottom + ny),
                            pt(op.rect.right - nx, op.rect.bottom - ny), pt(op.rect.left - nx, op.rect.top - ny)};
  SetDCBrushColor(dc, colour);
  SetDCPenColor(dc, colour);
  Polygon(dc, corners, 4);
}

// Joined lines: one pixel wide with the DC pen itself (a filled quadrilateral and its outline
// would make it two); wider ones segment by segment as above, with a round joint where two meet.
void draw_polyline(HDC dc, const DrawOp& op, COLORREF colour) {
  if (op.pen_width <= 1) {
    std::vector<POINT> points;
    for (const Point& p : op.points) points.push_back({p.x, p.y});
    SetDCPenColor(dc, colour);
    Polyline(dc, points.data(), static_cast<int>(points.size()));
    return;
  }
  SetDCBrushColor(dc, colour);
  SetDCPenColor(dc, colour);
  for (std::size_t i = 1; i < op.points.size(); ++i) {
    DrawOp segment = op;
    // The copy keeps the pen width; draw_line() reads its end points from rect, not from points.
    segment.rect = {op.points[i - 1].x, op.points[i - 1].y, op.points[i].x, op.points[i].y};
    draw_line(dc, segment, colour);
    // Only inner points get a joint; the two ends stay flat.
    if (op.pen_width > 1 && i + 1 < op.points.size()) {
      const int r = op.pen_width / 2;
      // The right and bottom edges of the box are exclusive, hence the + 1. For width 4 at
      // (10,10), r is 2 and the box (8,8)-(13,13) covers pixels 8 to 12, centred on the point.
      Ellipse(dc, op.points[i].x - r, op.points[i].y - r, op.points[i].x + r + 1, op.points[i].y + r + 1);
    }
  }
}

}  // namespace

void PopupController::draw_ops(HDC dc, const DrawList& list) const {
  // Without an icon font the glyphs are drawn as shapes; a font would show them as boxes.
  const DrawList resolved = icon_face_ == IconFace::Shapes ? resolve_glyphs(list, icon_face_, dpi_) : DrawList{};
  // resolved keeps the converted list alive while ops refers to it; with an icon font the caller's
  // list is used without a copy.
  const DrawList& ops = icon_face_ == IconFace::Shapes ? resolved : list;
  // Callers and owners go on using this DC, so the font, colours and modes changed below are
  // undone at the end.
  const int saved = SaveDC(dc);
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, GetStockObject(DC_BRUSH));
  SelectObject(dc, GetStockObject(DC_PEN));
  for (const DrawOp& op : ops) {
    RECT r = to_rect(op.rect);
    switch (op.type) {
      case DrawOp::Type::Fill:
        SetDCBrushColor(dc, palette_[op.fill]);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        break;
      case DrawOp::Type::RoundRect:
        SetDCBrushColor(dc, palette_[op.fill]);
        SetDCPenColor(dc, palette_[op.outline]);
        // RoundRect() takes the full width and height of the corner ellipse, so a radius of 4 is
        // passed as 8.
        RoundRect(dc, r.left, r.top, r.right, r.bottom, 2 * op.radius, 2 * op.radius);
        break;
      case DrawOp::Type::Line: draw_line(dc, op, palette_[op.fill]); break;
      case DrawOp::Type::Polyline: draw_polyline(dc, op, palette_[op.fill]); break;
      case DrawOp::Type::Polygon: {
        std::vector<POINT> points;
        for (const Point& p : op.points) points.push_back({p.x, p.y});
        SetDCBrushColor(dc, palette_[op.fill]);
        SetDCPenColor(dc, palette_[op.outline]);
        Polygon(dc, points.data(), static_cast<int>(points.size()));
        break;
      }
      // Drawn by XOR: a second focus rectangle at the same place in one pass would erase the
      // first.
      case DrawOp::Type::FocusRect: DrawFocusRect(dc, &r); break;
      case DrawOp::Type::Text: {
        if (const HFONT f = font(op.font)) SelectObject(dc, f);
        SetTextColor(dc, palette_[op.colour]);
        const UINT format = text_format(op.flags);
        // DT_VCENTER works only on single lines, so wrapped text is measured first and moved down
        // by half the spare height. In a box 40 high, text 30 high starts 5 lower; text taller
        // than the box gives no positive offset and starts at the top.
        if (op.flags & text_flag::kCentreByMeasure) {
          RECT measured = r;
          DrawTextW(dc, op.text.c_str(), static_cast<int>(op.text.size()), &measured,
                    (format & ~static_cast<UINT>(DT_END_ELLIPSIS)) | DT_CALCRECT | DT_WORDBREAK);
          const int offset = ((r.bottom - r.top) - (measured.bottom - measured.top)) / 2;
          if (offset >= 1) r.top += offset;
        }
        DrawTextW(dc, op.text.c_str(), static_cast<int>(op.text.size()), &r, format);
        break;
      }
    }
  }
  RestoreDC(dc, saved);
}

bool PopupController::under_cursor(HWND window) const {
  POINT p{};
  // WindowFromPoint() returns the window on top at that point, so a control covered by another
  // window does not count as hovered.
  return GetCursorPos(&p) && WindowFromPoint(p) == window;
}

void PopupController::paint_window(HDC dc) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  WindowPaint paint;
  paint.page = page_;
  paint.width = client.right;
  paint.height = client.bottom;
  paint.dpi = dpi_;
  paint.footer = footer_text(status_line_, page_, appearance_setup_running_, update_state_, update_percent_);
  paint.microphone_name = microphone_name_;
  if (page_ == Page::Voice) {
    for (const PageOwner* owner : owners_) {
      if (owner->builds(page_)) {
        // If several owners of the page offer a pill, the last one registered wins.
        if (auto pill = owner->status_pill()) paint.pill = std::move(pill);
      }
    }
  }
  paint.speakers_pane = layout_.panes[kSpeakersSection].rect;
  paint.microphones_pane = layout_.panes[kMicrophonesSection].rect;
  draw_ops(dc, window_ops(paint));
}

void PopupController::paint_pane(int section, HDC dc) {
  RECT client{};
  GetClientRect(panes_[section], &client);
  draw_ops(dc, {fill_op({client.left, client.top, client.right, client.bottom}, Slot::background)});
  // Device rows are painted over the background by the columns; page items are child buttons and
  // arrive through draw_control().
  if (section != kPageSection && columns_) columns_->paint_section(section, dc, client);
}

bool PopupController::draw_control(const DRAWITEMSTRUCT& dis) {
  const int w = dis.rcItem.right - dis.rcItem.left;
  const int h = dis.rcItem.bottom - dis.rcItem.top;
  // The focus mark appears only in keyboard mode, though the control may hold the focus after a
  // mouse click too.
  const bool focused = keyboard_mode_ && GetFocus() == dis.hwndItem;
  const int saved = SaveDC(dis.hDC);
  // Moves the origin to the item's corner, so the lists below can start at (0,0).
  SetViewportOrgEx(dis.hDC, dis.rcItem.left, dis.rcItem.top, nullptr);
  bool drawn = false;
  if (dis.hwndItem == nav_button_) {
    draw_ops(dis.hDC, nav_button_ops({.page = page_,
                                      .width = w,
                                      .height = h,
                                      .dpi = dpi_,
                                      .hovered = under_cursor(dis.hwndItem),
                                      .keyboard_focus = focused}));
    drawn = true;
  } else if (const PageItem* item = item_for(dis.hwndItem)) {
    ItemDrawState state;
    state.keyboard_focus = focused;
    state.under_cursor = under_cursor(dis.hwndItem);
    state.pressed = (dis.itemState & ODS_SELECTED) != 0;
    state.update_downloading = update_state_ == UpdateState::Downloading;
    state.update_percent = update_percent_;
    state.high_contrast = theme_.high_contrast;
    draw_ops(dis.hDC, draw_item_ops(*item, w, h, state, dpi_));
    if (item->kind == PageItemKind::MeterPanel) {
      const RECT rect{0, 0, w, h};
      // The owner draws its meters after the item's own operations, so they land on top, in the
      // same shifted coordinates.
      const auto owner = item_owners_.find(item->id);
      if (owner != item_owners_.end()) owner->second->draw_meter_panel(*item, dis.hDC, rect);
    }
    drawn = true;
  }
  // Restored before an adopted control's owner draws, because that owner receives the original
  // structure, whose rectangle is relative to the unshifted origin.
  RestoreDC(dis.hDC, saved);
  if (!drawn) {
    if (ControlOwner* owner = owner_of_control(dis.hwndItem)) drawn = owner->draw(dis);
  }
  return drawn;
}

}  // namespace tessaron::shell
