// A batch run: the actions clicked in order on the program's own window, with
// the report, timeline and result files it was asked for.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "app/batch_backend.h"
#include "app/batch_options.h"
#include "classlib/forward.h"

namespace timeline {
struct Timeline;
}

namespace app {

/// What a program does its own way in a batch run; an empty member leaves
/// the common way.
struct BatchHooks {
  /// Writes the timeline of the test of `form` that just ended to `path`:
  /// an empty text, or why it could not (the common way: its picture alone).
  std::function<std::string(classlib::TForm& form, const timeline::Timeline& t,
                            const std::string& path)>
      saveTimeline = {};
  /// Prints the program's own closing lines on `err`, after each test's
  /// outcome line.
  std::function<void(classlib::TForm& form, std::ostream& err)> closingLines = {};
};

/// Runs the actions on `form`, whose back end must be `backend` (set and the
/// application initialised by the caller). Returns the exit status.
int RunBatch(classlib::TForm& form, BatchBackend& backend, const BatchOptions& options,
             std::ostream& err, const BatchHooks& hooks = {});

}  // namespace app
