// Private helpers shared by the class library's source files.
#pragma once

namespace classlib::detail {

/// Call inside a catch block: shows the exception being handled through
/// Application->HandleException. Handlers run from window procedures, and an
/// exception must never unwind through the platform's message code.
void HandleCurrentException();

}  // namespace classlib::detail
