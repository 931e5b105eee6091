#include "timeline/render.h"

#include <utility>

#include "platform/atomic_file.h"
#include "timeline/layout.h"
#include "timeline/svg.h"

namespace timeline {

bool WantsPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".png";
}

std::optional<std::string> SvgForFile(std::string svg, const std::string& path,
                                      std::string& error) {
  if (WantsPng(path)) return SvgToPng(svg, error);
  return svg;
}

std::string SaveSvgAs(std::string svg, const std::string& path) {
  std::string error;
  const std::optional<std::string> bytes = SvgForFile(std::move(svg), path, error);
  if (!bytes) return error;
  return platform::ReplaceFile(path, *bytes);
}

std::optional<std::string> Render(const Timeline& t, const std::string& path, std::string& error) {
  return SvgForFile(ToSvg(MakeLayout(t)), path, error);
}

std::string SaveTimeline(const Timeline& t, const std::string& path) {
  return SaveSvgAs(ToSvg(MakeLayout(t)), path);
}

std::string SvgFileToPng(const std::string& svg, const std::string& path) {
  std::string error;
  const std::optional<std::string> png = SvgToPng(svg, error);
  if (!png) return error;
  return platform::ReplaceFile(path, *png);
}

}  // namespace timeline
