#include "app/actions.h"

#include "classlib/menu.h"
#include "platform/holders.h"

namespace app {

using classlib::TMenuItem;

namespace {

void CollectPaths(const TMenuItem& item, const std::string& prefix, std::vector<std::string>& out) {
  for (int i = 0; i < item.Count(); ++i) {
    const TMenuItem& child = *item.Items(i);
    if (child.IsSeparator() || !child.Visible) continue;
    const std::string path = prefix + child.PlainCaption();
    if (child.Count() > 0) {
      CollectPaths(child, path + "/", out);
    } else if (child.Enabled) {
      out.push_back(path);
    }
  }
}

}  // namespace

std::vector<std::string> CommandPaths(const TMenuItem& menu) {
  std::vector<std::string> paths;
  CollectPaths(menu, "", paths);
  return paths;
}

void PrintActions(const TMenuItem& menu, std::ostream& out, const std::string& indent) {
  // Captions may name devices found on this machine.
  for (const std::string& path : CommandPaths(menu))
    out << indent << platform::Printable(path) << '\n';
  out.flush();
}

std::string ResolveActions(TMenuItem& menu, const std::vector<std::string>& actions,
                           std::vector<TMenuItem*>& commands) {
  commands.clear();
  for (const std::string& action : actions) {
    TMenuItem* item = menu.FindByPath(action);
    if (item == nullptr || item->IsSeparator() || !item->Visible) {
      return "unknown action \"" + platform::Printable(action) + "\"";
    }
    // Matched a caption: the path is the program's own text.
    if (item->Count() > 0) return "\"" + action + "\" is a menu, not a command";
    if (!item->Enabled) return "\"" + action + "\" is disabled";
    commands.push_back(item);
  }
  return {};
}

}  // namespace app
