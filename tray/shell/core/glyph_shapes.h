#pragma once
// The popup's seven glyphs where no icon font can draw them. Windows 11 has "Segoe Fluent
// Icons"; Windows 10 has "Segoe MDL2 Assets" with the same code points; a system with neither
// (and Wine) would draw each glyph as a box, so the glyphs are then drawn as simple shapes of
// lines and fills instead.

#include <optional>
#include <string_view>

#include "tray/shell/core/draw_ops.h"

namespace tessaron::shell {

enum class IconFace { FluentIcons, Mdl2Assets, Shapes };

// The first installed font, in the order Windows 11, Windows 10; shapes when neither is there.
constexpr IconFace pick_icon_face(bool fluent_installed, bool mdl2_installed) {
  if (fluent_installed) return IconFace::FluentIcons;
  if (mdl2_installed) return IconFace::Mdl2Assets;
  return IconFace::Shapes;
}

inline constexpr std::wstring_view kFluentIconsFace = L"Segoe Fluent Icons";
inline constexpr std::wstring_view kMdl2AssetsFace = L"Segoe MDL2 Assets";

// The face the icon font is made with (the shapes need none; the first face stands in).
constexpr std::wstring_view icon_face_name(IconFace face) {
  return face == IconFace::Mdl2Assets ? kMdl2AssetsFace : kFluentIconsFace;
}

// The shapes of one glyph, centred in box, in colour; none for a code point without a shape.
std::optional<DrawList> glyph_shape_ops(wchar_t code_point, const Rect& box, Slot colour, int dpi);

// The list as it is drawn with the face: with shapes, every one-character text in the icon
// font that has a shape becomes that shape; with a font, the list is unchanged.
DrawList resolve_glyphs(const DrawList& ops, IconFace face, int dpi);

}  // namespace tessaron::shell
