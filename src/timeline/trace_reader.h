// A timeline from a port trace (MODEMPROBE_TRACE): the line changes, the
// commands written and the texts received, for a run a user sent in.
//
// How this works: the trace's last run (after its last "#" header) is read
// for the first port that appears in it. Written bytes up to each carriage
// return make a command ("+++" stands alone); received bytes make one
// label per line, without the modem's echo of the last command. A trace
// holds no test steps: each stretch with the port open becomes a band. The
// trace is read line by line and only the timeline is kept, so a trace far
// larger than memory can be drawn; past TraceLimits the rest of the run is
// only counted (Timeline::counted), so that what is kept stays within a few
// MB however long the trace.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>

#include "timeline/timeline.h"

namespace timeline {

/// How much of a run is kept one by one; past either bound the rest is only
/// counted, and the picture counts from the busy stretch the first counted
/// event falls in. The defaults hold far more than a picture draws one by
/// one (it has at most LayoutOptions::maxRows rows), so that is where it
/// counts anyway in all but contrived traces.
struct TraceLimits {
  std::size_t events = 100000;       // commands, results and line changes
  std::size_t textBytes = 4u << 20;  // of the commands' and results' texts
  std::size_t steps = 10000;         // stretches with the port open
};

/// The timeline of the trace in `in`, or nullopt with `error` set when it
/// holds no port events.
std::optional<Timeline> ReadTrace(std::istream& in, std::string& error,
                                  const TraceLimits& limits = {});

}  // namespace timeline
