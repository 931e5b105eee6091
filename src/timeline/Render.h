// The timeline picture as a file: SVG, or PNG when the name ends in ".png".
#pragma once

#include <optional>
#include <string>

#include "timeline/Timeline.h"

namespace timeline {

/// The name asks for a PNG image (ends in ".png", any case).
bool WantsPng(const std::string& path);
/// The bytes of the picture of `t` for a file named `path`, or nullopt with
/// `error` set.
std::optional<std::string> Render(const Timeline& t, const std::string& path, std::string& error);
/// Renders `t` and writes it to `path`. Returns an empty text, or why not.
std::string SaveTimeline(const Timeline& t, const std::string& path);

/// The SVG document `svg` drawn as a PNG image (Qt builds only).
std::optional<std::string> SvgToPng(const std::string& svg, std::string& error);

}  // namespace timeline
