// The timeline picture as a file: SVG, or PNG when the name ends in ".png".
#pragma once

#include <optional>
#include <string>

#include "timeline/timeline.h"

namespace timeline {

/// The name asks for a PNG image (ends in ".png", any case).
bool WantsPng(const std::string& path);
/// The bytes of the picture of `t` for a file named `path`, or nullopt with
/// `error` set.
std::optional<std::string> Render(const Timeline& t, const std::string& path, std::string& error);
/// Renders `t` and writes it to `path`, replacing the file only once the
/// whole picture is made. Returns an empty text, or why not.
std::string SaveTimeline(const Timeline& t, const std::string& path);
/// The timeline picture `svg` as the bytes of a file named `path`: itself,
/// or drawn as a PNG image; or nullopt with `error` set.
std::optional<std::string> SvgForFile(std::string svg, const std::string& path, std::string& error);
/// `svg` as SvgForFile makes it, written to `path` the way SaveTimeline
/// writes. Returns an empty text, or why not.
std::string SaveSvgAs(std::string svg, const std::string& path);
/// The timeline picture `svg` (written earlier) drawn as a PNG image into
/// `path`, replaced in the same way. Returns an empty text, or why not.
std::string SvgFileToPng(const std::string& svg, const std::string& path);

/// This build draws PNG images (it has Qt SVG).
bool CanWritePng();
/// The SVG document `svg` drawn as a PNG image (Qt builds only). A picture
/// that refers to anything outside itself, or is too large to draw, is
/// refused.
std::optional<std::string> SvgToPng(const std::string& svg, std::string& error);

}  // namespace timeline
