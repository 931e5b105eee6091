// The timeline picture of a link: two sessions of one process (a rover and
// a base on two ports), each recorded by its own Recorder on one clock,
// drawn on one time axis.
//
// How this works: each side's timeline starts at its recorder's clock at
// the test's start (Timeline::clockStartMs); the earlier start is time 0 and
// the other side is drawn that much later. The layout is the one of a single
// test (layout.h) with two groups of lanes: every row holds both sides'
// step bands, six lanes and command lane for its stretch of time, each side
// named at the left of its lanes, over one time axis.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modem/outcome.h"
#include "timeline/layout.h"
#include "timeline/timeline.h"

namespace timeline {

/// One side of the link: "Rover", "Base".
struct Side {
  std::string name;
  Timeline timeline;
};

struct TwoSided {
  std::string title;
  modem::Outcome verdict;                 // the link's, in the verdict band
  std::vector<std::string> verdictLines;  // under the verdict
  Side first, second;                     // drawn in this order, top to bottom
};

/// Where everything of the picture of `link` goes.
Layout TwoSidedLayout(const TwoSided& link, const LayoutOptions& options = {});
/// The picture of `link` as one SVG document.
std::string TwoSidedSvg(const TwoSided& link);
/// The bytes of the picture of `link` for a file named `path` (SVG, or PNG
/// for ".png"), or nullopt with `error` set.
std::optional<std::string> RenderTwoSided(const TwoSided& link, const std::string& path,
                                          std::string& error);
/// Renders `link` and writes it to `path`, replacing the file only once the
/// whole picture is made. Returns an empty text, or why not.
[[nodiscard]] std::string SaveTwoSidedTimeline(const TwoSided& link, const std::string& path);

}  // namespace timeline
