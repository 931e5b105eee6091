// A batch run: the actions clicked in order on the program's own window, with
// the report, timeline and result files it was asked for.
#pragma once

#include <ostream>

#include "app/batch_backend.h"
#include "app/batch_options.h"
#include "classlib/forward.h"

namespace app {

/// Runs the actions on `form`, whose back end must be `backend` (set and the
/// application initialised by the caller). Returns the exit status.
int RunBatch(classlib::TForm& form, BatchBackend& backend, const BatchOptions& options,
             std::ostream& err);

}  // namespace app
