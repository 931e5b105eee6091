#include "timeline/two_sided.h"

#include <algorithm>
#include <limits>

#include "timeline/render.h"
#include "timeline/svg.h"

namespace timeline {

namespace {

// Nothing was recorded: a side whose test never began, whose clock start
// says nothing.
bool Empty(const Timeline& t) {
  return t.endMs == 0 && t.labels.empty() && t.steps.empty() && t.waits.empty() &&
         t.written.empty() && t.data.Empty() &&
         std::all_of(t.lanes.begin(), t.lanes.end(),
                     [](const Lane& lane) { return lane.changes.empty(); });
}

}  // namespace

Layout TwoSidedLayout(const TwoSided& link, const LayoutOptions& options) {
  // The side that started first is at time 0; the clocks are of one process.
  const Side* const sides[] = {&link.first, &link.second};
  std::uint64_t zero = std::numeric_limits<std::uint64_t>::max();
  for (const Side* side : sides) {
    if (!Empty(side->timeline)) zero = std::min(zero, side->timeline.clockStartMs);
  }
  PictureSource picture{link.title, link.verdict, link.verdictLines, {}};
  for (const Side* side : sides) {
    const std::uint64_t start = side->timeline.clockStartMs;
    picture.groups.push_back({side->name, &side->timeline, start > zero ? start - zero : 0});
  }
  return MakeLayout(picture, options);
}

std::string TwoSidedSvg(const TwoSided& link) { return ToSvg(TwoSidedLayout(link)); }

std::optional<std::string> RenderTwoSided(const TwoSided& link, const std::string& path,
                                          std::string& error) {
  return SvgForFile(TwoSidedSvg(link), path, error);
}

std::string SaveTwoSidedTimeline(const TwoSided& link, const std::string& path) {
  return SaveSvgAs(TwoSidedSvg(link), path);
}

}  // namespace timeline
