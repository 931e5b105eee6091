// A timeline from a port trace (MODEMPROBE_TRACE): the line changes, the
// commands written and the texts received, for a run a user sent in.
//
// How this works: the trace's last run (after its last "#" header) is read
// for the first port that appears in it. Written bytes up to each carriage
// return make a command ("+++" stands alone); received bytes make one
// label per line, without the modem's echo of the last command. A trace
// holds no test steps: each stretch with the port open becomes a band. The
// trace is read line by line and only the timeline is kept, so a trace far
// larger than memory can be drawn.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "timeline/timeline.h"

namespace timeline {

/// The timeline of the trace in `in`, or nullopt with `error` set when it
/// holds no port events.
std::optional<Timeline> ReadTrace(std::istream& in, std::string& error);

}  // namespace timeline
