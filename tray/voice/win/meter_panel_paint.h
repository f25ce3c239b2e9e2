#pragma once
// Replays the meter panel's draw list with GDI.

#include <windows.h>

#include <array>
#include <vector>

#include "tray/voice/core/meter_panel.h"

namespace tessaron::voice {

// `fonts` is indexed by shell::FontRole.
void paint_meter_panel(HDC dc, const std::vector<PanelOp>& ops, const std::array<HFONT, 4>& fonts);

}  // namespace tessaron::voice
