#include "tray/voice/win/meter_panel_paint.h"

namespace tessaron::voice {

namespace {

UINT gdi_format(unsigned flags) {
  namespace tf = shell::text_flag;
  UINT format = DT_NOPREFIX;
  if (flags & tf::kSingleLine) format |= DT_SINGLELINE;
  if (flags & tf::kVCenter) format |= DT_VCENTER;
  if (flags & tf::kEndEllipsis) format |= DT_END_ELLIPSIS;
  if (flags & tf::kHCenter) format |= DT_CENTER;
  if (flags & tf::kRight) format |= DT_RIGHT;
  if (flags & tf::kWordBreak) format |= DT_WORDBREAK;
  return format;
}

}  // namespace

void paint_meter_panel(HDC dc, const std::vector<PanelOp>& ops, const std::array<HFONT, 4>& fonts) {
  const int saved = SaveDC(dc);
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, GetStockObject(DC_BRUSH));
  SelectObject(dc, GetStockObject(DC_PEN));
  for (const PanelOp& op : ops) {
    RECT r{op.rect.left, op.rect.top, op.rect.right, op.rect.bottom};
    if (op.type == PanelOp::Type::Fill) {
      SetDCBrushColor(dc, op.fill);
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    } else if (op.type == PanelOp::Type::RoundRect) {
      SetDCBrushColor(dc, op.fill);
      SetDCPenColor(dc, op.outline);
      RoundRect(dc, r.left, r.top, r.right, r.bottom, 2 * op.radius, 2 * op.radius);
    } else {
      if (const HFONT f = fonts[static_cast<std::size_t>(op.font)]) SelectObject(dc, f);
      SetTextColor(dc, op.colour);
      DrawTextW(dc, op.text.c_str(), static_cast<int>(op.text.size()), &r, gdi_format(op.flags));
    }
  }
  RestoreDC(dc, saved);
}

}  // namespace tessaron::voice
