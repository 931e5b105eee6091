#include "timeline/Render.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "timeline/Layout.h"
#include "timeline/Svg.h"

namespace timeline {

bool WantsPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".png";
}

std::optional<std::string> Render(const Timeline& t, const std::string& path, std::string& error) {
  std::string svg = ToSvg(MakeLayout(t));
  if (WantsPng(path)) return SvgToPng(svg, error);
  return svg;
}

std::string SaveTimeline(const Timeline& t, const std::string& path) {
  std::string error;
  const std::optional<std::string> bytes = Render(t, path, error);
  if (!bytes) return error;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::strerror(errno);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  out.close();
  if (!out) return "the file could not be written";
  return {};
}

}  // namespace timeline
