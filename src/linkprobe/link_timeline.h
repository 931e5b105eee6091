// The timeline file of a link run: the rover's and the base's lines, steps
// and commands, and the link verdict.
#pragma once

#include <string>
#include <vector>

#include "modem/outcome.h"
#include "timeline/timeline.h"

namespace linkprobe {

struct LinkTimeline {
  std::string title;  // "Rover Test"
  modem::Outcome verdict;
  std::vector<std::string> verdictLines;
  timeline::Timeline rover, base;
};

/// Writes the picture of `link` to `path` (SVG, or PNG for a .png name):
/// an empty text, or why it could not.
std::string SaveLinkTimeline(const LinkTimeline& link, const std::string& path);

}  // namespace linkprobe
