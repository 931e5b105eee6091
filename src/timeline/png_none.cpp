// A build without Qt writes SVG only.
#include "timeline/render.h"

namespace timeline {

bool CanWritePng() { return false; }

std::optional<std::string> SvgToPng(const std::string&, std::string& error) {
  error = "this build has no Qt, so it writes SVG only";
  return std::nullopt;
}

}  // namespace timeline
