// The class library's classes by name only, for a header that holds them by
// pointer or reference and need not see them whole.
#pragma once

namespace classlib {

class TObject;
class TStrings;
class TControl;
class TMemo;
class TStatusBar;
class TMenuItem;
class TTimer;
class TForm;
class Backend;
class HeadlessBackend;
class TApplication;
class TClipboard;
class TThread;

}  // namespace classlib
