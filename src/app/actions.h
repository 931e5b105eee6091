// A batch run's actions: menu paths resolved to the form's commands, and
// the list of every command a program has.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "classlib/forward.h"

namespace app {

/// Finds the menu command of each action. A path must end at an enabled
/// command (not a submenu or a separator). Returns an empty text, or the
/// error for the first action that is not such a command.
std::string ResolveActions(classlib::TMenuItem& menu, const std::vector<std::string>& actions,
                           std::vector<classlib::TMenuItem*>& commands);
/// Every command path of `menu`, for the error message.
std::vector<std::string> CommandPaths(const classlib::TMenuItem& menu);
/// Prints every command path of `menu`, one a line after `indent`
/// (--list-actions, and the list after an unknown action).
void PrintActions(const classlib::TMenuItem& menu, std::ostream& out, const std::string& indent);

}  // namespace app
