/*
 * Turns icon-font characters into polylines, polygons and rounded boxes. resolve_glyphs walks a
 * draw list and, for the shapes face, hands each one-character icon text to glyph_shape_ops, which
 * returns either the ops to put in its place or nothing, in which case the text stays. Coordinates
 * are written in 16-unit space and go through a Grid built from the text's rectangle and the DPI,
 * so no state outlives a call.
 */
#include "tray/shell/core/glyph_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "tray/shell/core/pages.h"

namespace tessaron::shell {

namespace {

// Each shape is drawn on a 16 x 16 grid, the icon font's em at its 17-pixel size, scaled to
// the box and centred in it.
class Grid {
 public:
  // The smallest of 16 DIP and the box's sides wins, but at least 1. At 144 DPI a 30 x 40 box
  // gives size 24, offsets 3 and 8, and a pen of (144 + 48) / 96 = 2.
  Grid(const Rect& box, int dpi)
      : size_(std::max(1, std::min({dip(16, dpi), box.width(), box.height()}))),
        left_(box.left + (box.width() - size_) / 2),
        top_(box.top + (box.height() - size_) / 2),
        pen_(std::max(1, (dpi + 48) / 96)) {}

  Point at(double x, double y) const {
    return {left_ + static_cast<int>(std::lround(x * size_ / 16.0)), top_ + static_cast<int>(std::lround(y * size_ / 16.0))};
  }
  // Points of an arc around (x, y) with radius r from angle a to b (degrees, clockwise from
  // the right, as the screen's y grows downwards).
  std::vector<Point> arc(double x, double y, double r, double a, double b, int steps) const {
    std::vector<Point> out;
    // Both ends are included, so steps + 1 points come out and a 0 to 360 arc closes itself; steps
    // is a divisor and must be above 0.
    for (int i = 0; i <= steps; ++i) {
      const double t = (a + (b - a) * i / steps) * std::numbers::pi / 180.0;
      out.push_back(at(x + r * std::cos(t), y + r * std::sin(t)));
    }
    return out;
  }
  int pen() const { return pen_; }

 private:
  // left_ and top_ are computed from size_, so size_ has to stay declared before them.
  int size_;
  int left_;
  int top_;
  int pen_;
};

}  // namespace

std::optional<DrawList> glyph_shape_ops(wchar_t code_point, const Rect& box, Slot colour, int dpi) {
  const Grid g(box, dpi);
  const int pen = g.pen();
  DrawList ops;
  auto line = [&](std::vector<Point> points, int width) { ops.push_back(polyline_op(std::move(points), width, colour)); };
  switch (code_point) {
    case glyph::kCheckMark: line({g.at(2, 8.5), g.at(6, 12.5), g.at(14, 4)}, pen); break;
    case glyph::kChevronRight: line({g.at(6, 3), g.at(11, 8), g.at(6, 13)}, pen); break;
    case glyph::kBack:
      line({g.at(8, 3), g.at(3, 8), g.at(8, 13)}, pen);
      line({g.at(3, 8), g.at(14, 8)}, pen);
      break;
    case glyph::kGear: {
      // The outline of a wheel with eight teeth around a hole: outlines stay apart at 16
      // pixels where filled teeth run together.
      std::vector<Point> rim;
      for (int k = 0; k < 8; ++k) {
        const double a = k * 45.0;
        // Tooth k = 1 is centred on 45 degrees: inner corner at 32, outer at 38 and 52, inner at
        // 58; the line on to 77 is the gap.
        for (const auto& [r, d] : {std::pair{5.0, -13.0}, {7.25, -7.0}, {7.25, 7.0}, {5.0, 13.0}}) {
          const double t = (a + d) * std::numbers::pi / 180.0;
          rim.push_back(g.at(8 + r * std::cos(t), 8 + r * std::sin(t)));
        }
      }
      rim.push_back(rim.front());
      line(std::move(rim), pen);
      line(g.arc(8, 8, 2.25, 0, 360, 12), pen);
      break;
    }
    case glyph::kMicrophone: {
      const Point top_left = g.at(5.5, 1);
      const Point bottom_right = g.at(10.5, 10.5);
      // Taken from the rounded pixels: at size 16 the sides fall 6 and 11 from the left, so the
      // radius is 5 / 2 = 2.
      const int radius = (bottom_right.x - top_left.x) / 2;
      ops.push_back(round_op({top_left.x, top_left.y, bottom_right.x, bottom_right.y}, colour, colour, radius));
      line(g.arc(8, 7.5, 4.5, 0, 180, 12), pen);
      line({g.at(8, 12), g.at(8, 14.5)}, pen);
      line({g.at(5, 14.5), g.at(11, 14.5)}, pen);
      break;
    }
    case glyph::kSpeaker:
      ops.push_back(polygon_op({g.at(1.5, 6), g.at(4.5, 6), g.at(8.5, 2.5), g.at(8.5, 13.5), g.at(4.5, 10), g.at(1.5, 10)},
                               colour));
      line(g.arc(8.5, 8, 3, -50, 50, 8), pen);
      line(g.arc(8.5, 8, 6, -50, 50, 10), pen);
      break;
    case glyph::kOpenInNewWindow:
      line({g.at(8, 2.5), g.at(2.5, 2.5), g.at(2.5, 13.5), g.at(13.5, 13.5), g.at(13.5, 8)}, pen);
      line({g.at(7, 9), g.at(13.5, 2.5)}, pen);
      line({g.at(9.5, 2.5), g.at(13.5, 2.5), g.at(13.5, 6.5)}, pen);
      break;
    default: return std::nullopt;
  }
  return ops;
}

DrawList resolve_glyphs(const DrawList& ops, IconFace face, int dpi) {
  if (face != IconFace::Shapes) return ops;
  DrawList out;
  out.reserve(ops.size());
  for (const DrawOp& op : ops) {
    if (op.type == DrawOp::Type::Text && op.font == FontRole::iconFont && op.text.size() == 1) {
      if (auto shapes = glyph_shape_ops(op.text[0], op.rect, op.colour, dpi)) {
        // One text may become several ops, two for the back arrow, put in its place so that the
        // painting order holds.
        for (DrawOp& s : *shapes) out.push_back(std::move(s));
        continue;
      }
    }
    out.push_back(op);
  }
  return out;
}

}  // namespace tessaron::shell
