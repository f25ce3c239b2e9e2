// The popup's child windows, theme, fonts, layout pass and scrolling.

#include "tray/shell/win/popup_controller.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <uxtheme.h>
#include <windowsx.h>

#include "tray/shell/core/app_constants.h"
#include "tray/shell/core/scrolling.h"

namespace tessaron::shell {

namespace {

// Window attributes newer than MinGW's dwmapi.h (values from the Windows SDK documentation).
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr DWORD kDwmWindowCornerPreference = 33;
constexpr DWORD kDwmBorderColor = 34;
constexpr DWORD kDwmCornerRound = 2;

// size is the character height in pixels at 96 dpi; a null face asks for the icon face.
struct FontSpec {
  const wchar_t* face;
  int size;
  int weight;
};

// The order must follow FontRole, because font() uses the role as an index into the fonts made
// from this table.
constexpr FontSpec kFonts[4] = {
    {L"Segoe UI", 17, FW_SEMIBOLD},  // titleFont
    {L"Segoe UI", 14, FW_SEMIBOLD},  // labelFont
    {L"Segoe UI", 12, FW_NORMAL},    // smallFont
    {nullptr, 17, FW_NORMAL},        // iconFont: the installed icon face (icon_face_name)
};

int CALLBACK note_font_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero ends the enumeration; one match is enough.
  return 0;
}

// Whether a font family of exactly this name is installed (no substitute counts).
bool font_installed(std::wstring_view face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  // Copies at most 31 characters, and the zeroed structure supplies the terminator.
  face.copy(query.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  // Without a screen DC the face counts as not installed.
  if (const HDC dc = GetDC(nullptr)) {
    EnumFontFamiliesExW(dc, &query, &note_font_found, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
  }
  return found;
}

// Window texts of the panes, indexed by section number like panes_.
constexpr const wchar_t* kPaneNames[kSectionCount] = {L"Динамики", L"Микрофоны", L"Tessaron"};

}  // namespace

// On failure the windows made so far stay children of hwnd_ and are destroyed with it.
bool PopupController::create_children() {
  // Has the system paint the window and its descendants together through a buffer, which keeps the
  // many child windows from flickering.
  SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) | WS_EX_COMPOSITED);
  read_theme();
  make_fonts();
  for (int s = 0; s < kSectionCount; ++s) {
    panes_[s] = CreateWindowExW(WS_EX_CONTROLPARENT, L"STATIC", kPaneNames[s], WS_CHILD | WS_CLIPCHILDREN | WS_VSCROLL,
                                0, 0, 1, 1, hwnd_, nullptr, instance_, nullptr);
    if (!panes_[s]) return false;
    if (!SetWindowSubclass(panes_[s], &PopupController::pane_proc, static_cast<UINT_PTR>(s), reinterpret_cast<DWORD_PTR>(this))) {
      return false;
    }
    // The style gives each pane a scroll bar from the start; it stays hidden until layout() finds
    // that the content needs one.
    ShowScrollBar(panes_[s], SB_VERT, FALSE);
  }
  // Needed again although read_theme() has already called it: the panes did not exist then and
  // were skipped.
  apply_scroll_bar_theme();
  nav_button_ = CreateWindowExW(0, L"BUTTON", std::wstring(nav_button_name(Page::Devices)).c_str(),
                                WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 1, 1, hwnd_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNavButtonId)), instance_, nullptr);
  if (!nav_button_) return false;
  // The button shares control_proc with adopted controls but is not entered in controls_;
  // dispatch_click() and draw_control() recognise it by its handle.
  return SetWindowSubclass(nav_button_, &PopupController::control_proc, 0, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

void PopupController::read_theme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // A missing or unreadable value is passed on as empty, leaving the default to is_light_theme().
  theme_.light = is_light_theme(status == ERROR_SUCCESS ? std::optional<std::uint32_t>(value) : std::nullopt);
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  theme_.high_contrast =
      SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) && (contrast.dwFlags & HCF_HIGHCONTRASTON);
  // The system colours are matched by position, so their order here must stay that of the
  // structure select_palette() takes.
  palette_ = select_palette(theme_, {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_HOTLIGHT),
                                     GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT),
                                     GetSysColor(COLOR_GRAYTEXT)});

  // The frame attributes are cosmetic: older systems refuse them and the popup still works.
  const BOOL dark = use_dark_frame(theme_) ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd_, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
  const DWORD corner = kDwmCornerRound;
  DwmSetWindowAttribute(hwnd_, kDwmWindowCornerPreference, &corner, sizeof(corner));
  const COLORREF border = palette_.border;
  DwmSetWindowAttribute(hwnd_, kDwmBorderColor, &border, sizeof(border));
  apply_scroll_bar_theme();
}

void PopupController::apply_scroll_bar_theme() {
  // Windows 10 1809 and later carry dark scroll bars as the "DarkMode_Explorer" class of the
  // system theme. A system without it (or without visual styles) keeps its own scroll bars:
  // the panes are then left with the default theme rather than named a class it lacks.
  const bool dark = use_dark_scroll_bars(theme_);
  for (const HWND pane : panes_) {
    // read_theme() runs once before the panes are created, when these handles are still null.
    if (!pane) continue;
    bool dark_available = false;
    if (dark) {
      // Opened only to learn whether the class exists, then closed at once.
      if (const HTHEME probe = OpenThemeData(pane, L"DarkMode_Explorer::ScrollBar")) {
        dark_available = true;
        CloseThemeData(probe);
      }
    }
    // The null name also undoes an earlier dark setting when the theme turns light.
    SetWindowTheme(pane, dark_available ? L"DarkMode_Explorer" : nullptr, nullptr);
  }
}

void PopupController::make_fonts() {
  // The old fonts go first, so handles fetched earlier through font() are invalid from here on;
  // callers run style_changed() afterwards.
  delete_fonts();
  icon_face_ = pick_icon_face(font_installed(kFluentIconsFace), font_installed(kMdl2AssetsFace));
  // Held in a string for the whole loop, since face points into it.
  const std::wstring icon_face(icon_face_name(icon_face_));
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    const wchar_t* face = kFonts[i].face ? kFonts[i].face : icon_face.c_str();
    // A negative height asks for character height rather than cell height. At 144 dpi the 14-pixel
    // label font becomes 14 * 144 / 96 = 21, passed as -21.
    fonts_[i] = CreateFontW(-MulDiv(kFonts[i].size, dpi_, 96), 0, 0, 0, kFonts[i].weight, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, face);
    // A font that could not be made stays null and uncounted; draw_ops() then keeps the font
    // already selected.
    if (fonts_[i]) ++live_gdi_objects_;
  }
}

void PopupController::style_changed() {
  for (const auto& handler : style_handlers_) handler();
}

void PopupController::delete_fonts() {
  for (HFONT& f : fonts_) {
    // The count drops only when the system confirms the deletion, so it shows handles that were
    // not freed.
    if (f && DeleteObject(f)) --live_gdi_objects_;
    f = nullptr;
  }
}

// Works from the outside in: place() settles the window size, layout_popup() divides it, and each
// shown pane is then filled, measured and scrolled. Callers set page_, dpi_ and the fonts
// beforehand.
void PopupController::layout() {
  place();
  layout_ = layout_popup(page_, width_, height_, dpi_);
  view_height_ = layout_.view_height;
  for (int s = 0; s < kSectionCount; ++s) {
    const PaneGeometry& g = layout_.panes[s];
    const HWND pane = panes_[s];
    if (!g.shown) {
      ShowWindow(pane, SW_HIDE);
      // A pane that is not shown keeps its content height and scroll position from its last
      // layout.
      continue;
    }
    SetWindowPos(pane, nullptr, g.rect.left, g.rect.top, std::max(1, g.rect.width()), std::max(1, g.rect.height()),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (s == kPageSection) {
      // The items must be built before their total height can be read on the next line.
      build_page();
      content_[s] = items_.content_height();
    } else {
      content_[s] = columns_ ? columns_->assign_geometry(s) : 0;
    }
    const ScrollBarInfo bar = scroll_bar_info(content_[s], view_height_);
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = bar.max;
    si.nPage = static_cast<UINT>(bar.page);
    si.nPos = scroll_[s];
    SetScrollInfo(pane, SB_VERT, &si, FALSE);
    ShowScrollBar(pane, SB_VERT, bar.visible ? TRUE : FALSE);
    // The content may have become shorter since scroll_ was set, so the position is clamped here,
    // and this call also puts the items or rows in place before the pane is shown.
    scroll_to(s, scroll_[s]);
    ShowWindow(pane, SW_SHOWNA);
  }
  const Rect& nav = layout_.nav_button;
  SetWindowPos(nav_button_, nullptr, nav.left, nav.top, nav.width(), nav.height(), SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(nav_button_, SW_SHOWNA);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void PopupController::scroll_to(int section, int position) {
  // Depends on content_ and view_height_ being current, which is why layout() sets both before
  // calling.
  const int clamped = clamp_scroll(position, content_[section], view_height_);
  scroll_[section] = clamped;
  SetScrollPos(panes_[section], SB_VERT, clamped, TRUE);
  if (section == kPageSection) {
    place_items();
  } else {
    if (columns_) columns_->place_rows(section, clamped);
  }
}

void PopupController::scroll_into_view(int section, int top, int bottom) {
  const std::size_t s = static_cast<std::size_t>(section);
  // Qualified because the member of the same name would otherwise hide the free function that
  // computes the position.
  const int next = tessaron::shell::scroll_into_view(scroll_[s], top, bottom, content_[s], view_height_);
  if (next != scroll_[s]) scroll_to(section, next);
}

void PopupController::scroll_control_into_view(HWND control) {
  // Page items have their place in the item list; for an adopted control the owner is told and
  // does the scrolling. A control that is neither is ignored.
  if (const PageItem* item = item_for(control)) {
    scroll_into_view(kPageSection, item->top, item->top + item->height);
  } else if (ControlOwner* owner = owner_of_control(control)) {
    owner->focused(control);
  }
}

void PopupController::on_main_wheel(WPARAM wparam, LPARAM lparam) {
  // Wheel messages carry screen coordinates, which are negative on a monitor left of or above the
  // primary one; these macros keep the sign.
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ScreenToClient(hwnd_, &p);
  // The section is chosen by page and pointer position, not by which control has the focus.
  const int section = wheel_section(page_, {p.x, p.y}, layout_.panes[kMicrophonesSection].rect, dpi_);
  scroll_to(section, wheel_scroll(scroll_[section], GET_WHEEL_DELTA_WPARAM(wparam), dpi_));
}

}  // namespace tessaron::shell
