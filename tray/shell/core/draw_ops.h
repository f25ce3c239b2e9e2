#pragma once
// Painting as data: the shell decides what to draw in portable code and the platform side
// replays the list with GDI. Rectangles are in the painted window's client pixels.

#include <string>
#include <vector>

#include "tray/shell/core/geometry.h"
#include "tray/shell/core/palette.h"

namespace tessaron::shell {

enum class FontRole { titleFont, labelFont, smallFont, iconFont };

namespace text_flag {
inline constexpr unsigned kSingleLine = 1u << 0;
inline constexpr unsigned kVCenter = 1u << 1;
inline constexpr unsigned kEndEllipsis = 1u << 2;
inline constexpr unsigned kHCenter = 1u << 3;
inline constexpr unsigned kRight = 1u << 4;
inline constexpr unsigned kWordBreak = 1u << 5;
// Multi-line text centred vertically by measuring it first: its top moves down by
// (box height - text height) / 2 when that is at least one pixel.
inline constexpr unsigned kCentreByMeasure = 1u << 6;

inline constexpr unsigned kLine = kSingleLine | kVCenter | kEndEllipsis;
}  // namespace text_flag

struct DrawOp {
  // Line: from (rect.left, rect.top) to (rect.right, rect.bottom), pen_width pixels wide, in
  // fill. FocusRect: the system's dotted focus rectangle around rect. Polyline: the points
  // joined by lines pen_width wide, in fill. Polygon: the points' shape filled with fill.
  enum class Type { Fill, RoundRect, Text, Line, FocusRect, Polyline, Polygon };
  Type type = Type::Fill;
  Rect rect{};
  Slot fill = Slot::background;
  Slot outline = Slot::background;
  int radius = 0;  // pixels; the corner ellipse is twice this
  FontRole font = FontRole::smallFont;
  Slot colour = Slot::text;
  std::wstring text{};
  unsigned flags = 0;
  int pen_width = 1;
  std::vector<Point> points{};
  friend bool operator==(const DrawOp&, const DrawOp&) = default;
};

using DrawList = std::vector<DrawOp>;

inline DrawOp fill_op(Rect r, Slot fill) { return {.type = DrawOp::Type::Fill, .rect = r, .fill = fill}; }

inline DrawOp round_op(Rect r, Slot fill, Slot outline, int radius) {
  return {.type = DrawOp::Type::RoundRect, .rect = r, .fill = fill, .outline = outline, .radius = radius};
}

inline DrawOp text_op(Rect r, std::wstring text, FontRole font, Slot colour, unsigned flags) {
  return {.type = DrawOp::Type::Text, .rect = r, .font = font, .colour = colour, .text = std::move(text), .flags = flags};
}

inline DrawOp line_op(Point from, Point to, int width, Slot colour) {
  return {.type = DrawOp::Type::Line, .rect = {from.x, from.y, to.x, to.y}, .fill = colour, .pen_width = width};
}

inline DrawOp focus_rect_op(Rect r) { return {.type = DrawOp::Type::FocusRect, .rect = r}; }

inline DrawOp polyline_op(std::vector<Point> points, int width, Slot colour) {
  return {.type = DrawOp::Type::Polyline, .fill = colour, .pen_width = width, .points = std::move(points)};
}

inline DrawOp polygon_op(std::vector<Point> points, Slot colour) {
  return {.type = DrawOp::Type::Polygon, .fill = colour, .outline = colour, .points = std::move(points)};
}

}  // namespace tessaron::shell
