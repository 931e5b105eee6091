// The timeline picture as an SVG document, written from a Layout: every
// text stays a <text> element, so the picture can be searched and read by
// tools; lanes, steps, labels and breaks are groups with class names.
#pragma once

#include <string>

#include "timeline/layout.h"

namespace timeline {

std::string ToSvg(const Layout& layout);

/// `text` with the five XML special characters escaped and the bytes that
/// XML 1.0 cannot hold (control characters, invalid UTF-8) replaced.
std::string XmlEscape(const std::string& text);

/// The first reference in `svg` to something outside it (a file, a URL),
/// or an empty text. Such a picture is not one of ours and is not drawn.
std::string ExternalReference(const std::string& svg);

}  // namespace timeline
