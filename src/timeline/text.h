// Texts of the timeline picture: made valid for XML, and measured.
//
// Every text of the picture is set in one monospaced font, named in the SVG
// and used by the PNG renderer too, whose characters all have the same
// advance. So a text's width is its character count times that advance, the
// same in both formats, and the layout can place texts by their extent
// without asking a font engine.
#pragma once

#include <string>

namespace timeline {

inline constexpr const char* kFontFamily = "DejaVu Sans Mono";
/// The advance of every character of that font, in em (1233 of 2048 units).
inline constexpr double kAdvanceEm = 1233.0 / 2048.0;

/// `text` as UTF-8 that XML 1.0 can hold: well-formed sequences of allowed
/// characters are kept; a control character becomes "?" (a tab a blank); any
/// other byte (Latin-1 text from a modem, line noise) is taken as Latin-1.
/// A bidirectional control is written out as "\u202e", as in the status bar
/// and the title (platform::EscapeBidi).
std::string ValidText(const std::string& text);

/// The width in pixels of `text` (as ValidText makes it) at `fontPx`.
double TextWidth(const std::string& text, double fontPx);

}  // namespace timeline
