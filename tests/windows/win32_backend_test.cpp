// The Win32 back end's window, boxes and clipboard under Wine on a virtual X
// display, on the real clock. What a box shows is answered from a platform
// timer: that it fires at all shows the platform served inside the box.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "classlib/win/win32_backend.h"

#include "classlib/win/windows_headers.h"  // last

namespace classlib {
namespace {

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring StatusPart(void* bar, int part) {
  wchar_t text[512] = {};
  SendMessageW(static_cast<HWND>(bar), SB_GETTEXTW, static_cast<WPARAM>(part),
               reinterpret_cast<LPARAM>(text));
  return text;
}

// The status row as painted: its pixels, and how many are of `colour` in
// the columns [from, to).
struct Painted {
  std::vector<COLORREF> pixels;
  int width = 0;
  int Count(COLORREF colour, int from, int to) const {
    int n = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const int x = static_cast<int>(i) % width;
      if (x >= from && x < to && pixels[i] == colour) ++n;
    }
    return n;
  }
};
Painted PaintedRow(void* row) {
  const auto window = static_cast<HWND>(row);
  RECT area{};
  GetClientRect(window, &area);
  Painted painted;
  painted.width = area.right;
  HDC screen = GetDC(window);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right, area.bottom);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  for (int y = 0; y < area.bottom; ++y) {
    for (int x = 0; x < area.right; ++x) painted.pixels.push_back(GetPixel(dc, x, y));
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(window, screen);
  return painted;
}

struct MenuState {
  std::wstring text;
  bool checked;
  bool grayed;
};
MenuState MenuItem(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING | MIIM_STATE;
  info.dwTypeData = text;
  info.cch = 127;
  EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
  return {text, (info.fState & MFS_CHECKED) != 0, (info.fState & MFS_GRAYED) != 0};
}

class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->SetBackend(backend);
    Application->Initialize();
    form.Caption = "Modem Tester";
    form.TitleDetail = "COM1 (127.0.0.1:4000) \u2013 Idle";
    memo.Align = TAlign::alClient;
    memo.Width = 500;
    memo.Height = 300;
    memo.ScrollBars = TScrollStyle::ssVertical;
    bar.Align = TAlign::alBottom;
    bar.Panels = {"COM1 (127.0.0.1:4000)", "Idle"};
    bar.Lights = {{"DTR", 1}, {"CTS", 0}, {"RI", -1}};
    form.InsertControl(&memo);
    form.InsertControl(&bar);
    TMenuItem* file = form.Menu.Add("File1", "File");
    file->Add("Exit1", "E&xit", [this](TObject*) { ++exits; })->ShortCut = "Alt+X";
    detect = form.Menu.Add("Detec1", "&Detect");
    n9600 = detect->Add("N96001", "9600", [this](TObject*) { ++detections; });
    n9600->Checked = true;
    hidden = detect->Add("Hidden1", "Hidden");
    hidden->Visible = false;
    backend->ShowMainForm(&form);
    window = static_cast<HWND>(backend->WindowHandle());
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    backend->CloseMainForm();
    Application->Reset();
  }

  // Serves both queues for `ms` of real time.
  static void Pump(DWORD ms) {
    const DWORD until = GetTickCount() + ms;
    while (static_cast<int>(until - GetTickCount()) > 0) {
      Application->ProcessMessages();
      Application->GetBackend().WaitForWork(10);
    }
  }

  // Serves both queues until `done` holds, for at most `ms` of real time.
  static bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
    const DWORD until = GetTickCount() + ms;
    while (!done()) {
      if (static_cast<int>(until - GetTickCount()) <= 0) return false;
      Application->ProcessMessages();
      Application->GetBackend().WaitForWork(10);
    }
    return true;
  }

  // The system's box with this title, once its thread has shown it.
  static HWND SystemBox(const wchar_t* title) {
    HWND box = nullptr;
    PumpUntil([&] { return (box = FindWindowW(L"#32770", title)) != nullptr; });
    return box;
  }

  // Runs `act` every 50 ms from a platform timer while a box is open.
  void WhileABoxIsOpen(std::function<bool()> act) {
    timer = std::make_unique<TTimer>();
    timer->SetInterval(50);
    timer->OnTimer = [this, act = std::move(act)](TObject*) {
      ++ticks;
      if (act()) timer->SetEnabled(false);
    };
  }

  std::shared_ptr<Win32Backend> backend = std::make_shared<Win32Backend>();
  TForm form;
  TMemo memo;
  TStatusBar bar;
  TMenuItem* detect = nullptr;
  TMenuItem* n9600 = nullptr;
  TMenuItem* hidden = nullptr;
  HWND window = nullptr;
  std::unique_ptr<TTimer> timer;
  int ticks = 0, exits = 0, detections = 0;
};

TEST_F(Win32Window, ShowsTheTitleMenusLogAndStatusAsTheyStand) {
  EXPECT_EQ(TextOf(window), L"Modem Tester \u2013 COM1 (127.0.0.1:4000) \u2013 Idle");
  HMENU menuBar = GetMenu(window);
  ASSERT_EQ(GetMenuItemCount(menuBar), 2);
  EXPECT_EQ(MenuItem(menuBar, 1).text, L"&Detect");
  HMENU file = GetSubMenu(menuBar, 0), detectMenu = GetSubMenu(menuBar, 1);
  EXPECT_EQ(MenuItem(file, 0).text, L"E&xit\tAlt+X");
  ASSERT_EQ(GetMenuItemCount(detectMenu), 1);  // the hidden item is not there
  EXPECT_TRUE(MenuItem(detectMenu, 0).checked);

  memo.Lines.Add("Detecting modem");
  memo.Lines.Add("OK\rX");
  const auto edit = static_cast<HWND>(backend->EditHandle(&memo));
  EXPECT_EQ(TextOf(edit), L"Detecting modem\r\nOK\u240DX");
  EXPECT_EQ(StatusPart(backend->StatusTextHandle(), 0), L"Idle");
  EXPECT_EQ(StatusPart(backend->StatusBarHandle(), 0), L"COM1 (127.0.0.1:4000)");
  EXPECT_EQ(SendMessageW(static_cast<HWND>(backend->StatusBarHandle()), SB_GETPARTS, 0, 0), 4);

  // Handlers change items and texts at any time; the next pass shows them.
  n9600->Checked = false;
  n9600->Enabled = false;
  hidden->Visible = true;
  form.TitleDetail = "COM1 (127.0.0.1:4000) \u2013 Running";
  bar.Panels.back() = "Rover Test \u2013 Dial test \u2013 37 s left";
  bar.Changed();
  Application->ProcessMessages();
  detectMenu = GetSubMenu(GetMenu(window), 1);
  ASSERT_EQ(GetMenuItemCount(detectMenu), 2);
  EXPECT_FALSE(MenuItem(detectMenu, 0).checked);
  EXPECT_TRUE(MenuItem(detectMenu, 0).grayed);
  EXPECT_EQ(TextOf(window), L"Modem Tester \u2013 COM1 (127.0.0.1:4000) \u2013 Running");
  EXPECT_EQ(StatusPart(backend->StatusTextHandle(), 0),
            L"Rover Test \u2013 Dial test \u2013 37 s left");
}

// The desktop's font may lack the outcome's marks: the row draws them, and
// colours an outcome's words as the Qt window does; its text reads as it is.
TEST_F(Win32Window, AnOutcomeIsColouredAndItsMarkDrawn) {
  const COLORREF green = RGB(0x1a, 0x7f, 0x37), red = RGB(0xcf, 0x22, 0x2e);
  EXPECT_EQ(PaintedRow(backend->StatusTextHandle()).Count(green, 0, 1 << 20), 0);
  bar.Panels.back() = "\u2714 Passed \u2013 3 calls served";
  bar.Tone = TStatusBar::TTone::Good;
  bar.Changed();
  Application->ProcessMessages();
  EXPECT_EQ(StatusPart(backend->StatusTextHandle(), 0), L"\u2714 Passed \u2013 3 calls served");
  Painted passed = PaintedRow(backend->StatusTextHandle());
  EXPECT_GT(passed.Count(green, 0, 20), 10);             // the mark
  EXPECT_GT(passed.Count(green, 20, passed.width), 20);  // the words
  bar.Panels.back() = "\u26a0 Port failure";
  bar.Tone = TStatusBar::TTone::Bad;
  bar.Changed();
  Application->ProcessMessages();
  Painted failed = PaintedRow(backend->StatusTextHandle());
  EXPECT_EQ(failed.Count(green, 0, failed.width), 0);
  EXPECT_GT(failed.Count(red, 0, 20), 10);
}

TEST_F(Win32Window, TypedTextBecomesTheMemosLinesAndCommandsRunTheirItems) {
  memo.Lines.Add("OK\rX");
  const auto edit = static_cast<HWND>(backend->EditHandle(&memo));
  // Typed at the end (a multi-line edit box says nothing of WM_SETTEXT).
  const int end = GetWindowTextLengthW(edit);
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\r\nnote \u00E9"));
  EXPECT_EQ(memo.Lines.Lines(), (std::vector<std::string>{"OK\rX", "note \xE9"}));

  HMENU detectMenu = GetSubMenu(GetMenu(window), 1);
  PostMessageW(window, WM_COMMAND, GetMenuItemID(detectMenu, 0), 0);
  Pump(50);
  EXPECT_EQ(detections, 1);
  n9600->Enabled = false;
  Application->ProcessMessages();
  PostMessageW(window, WM_COMMAND, GetMenuItemID(detectMenu, 0), 0);
  Pump(50);
  EXPECT_EQ(detections, 1);  // a disabled item does nothing

  PostMessageW(window, WM_CLOSE, 0, 0);  // closing the window is Exit
  Pump(50);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_NE(backend->WindowHandle(), nullptr);  // it stays until Run has returned
}

// A note typed onto the end of a log line goes on a line of its own; a line
// the program adds while the note is typed goes below it.
TEST_F(Win32Window, ANoteTypedOntoALogLineIsALineOfItsOwn) {
  memo.Lines.Add("Detecting modem");
  const auto edit = static_cast<HWND>(backend->EditHandle(&memo));
  const int end = GetWindowTextLengthW(edit);
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
  auto type = [edit](const wchar_t* text) {
    for (; *text != L'\0'; ++text) SendMessageW(edit, WM_CHAR, *text, 0);
  };
  type(L"TYPED ");
  memo.Lines.Add("Control RTS 1");
  type(L"NOTE");
  EXPECT_EQ(memo.Lines.Lines(),
            (std::vector<std::string>{"Detecting modem", "TYPED NOTE", "Control RTS 1"}));
  EXPECT_EQ(TextOf(edit), L"Detecting modem\r\nTYPED NOTE\r\nControl RTS 1");
}

TEST_F(Win32Window, InputBoxesAndMessageBoxesAnswerWhileThePlatformIsServed) {
  std::string value = "1-555-555-0100";
  WhileABoxIsOpen([] {
    HWND box = FindWindowW(L"ModemprobeInput", nullptr);
    if (box == nullptr) return false;
    SetWindowTextW(FindWindowExW(box, nullptr, L"EDIT", nullptr), L"15555550199");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return true;
  });
  EXPECT_TRUE(backend->InputQuery("Confirm Phone Number", "Phone Number to dial", value));
  EXPECT_EQ(value, "15555550199");

  std::string device = "/dev/ttyUSB0";
  WhileABoxIsOpen([] {
    HWND box = FindWindowW(L"ModemprobeInput", nullptr);
    if (box == nullptr || FindWindowExW(box, nullptr, L"COMBOBOX", nullptr) == nullptr) {
      return false;
    }
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  EXPECT_FALSE(backend->ChooseItem("Choose Device", "Device for COM1", {"COM3", "COM4"}, device));
  EXPECT_EQ(device, "/dev/ttyUSB0");

  WhileABoxIsOpen([] {
    HWND box = FindWindowW(L"#32770", L"Power Cycle");
    if (box == nullptr) return false;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    return true;
  });
  EXPECT_EQ(
      backend->MessageBox("Turn the modem off and on.", "Power Cycle", MB_YESNO | MB_ICONQUESTION),
      IDNO);
  EXPECT_GE(ticks, 3);
}

// Exit while a box is open: the platform timer asks the application to quit,
// the box closes and its answer is the default one (nobody answered).
TEST_F(Win32Window, ExitClosesAnOpenMessageBox) {
  WhileABoxIsOpen([] {
    if (FindWindowW(L"#32770", L"Power Cycle") == nullptr) return false;
    Application->Terminate();
    return true;
  });
  EXPECT_EQ(
      backend->MessageBox("Turn the modem off and on.", "Power Cycle", MB_YESNO | MB_ICONQUESTION),
      IDYES);
}

TEST_F(Win32Window, ExitClosesAnOpenInputBox) {
  std::string value = "1-555";
  WhileABoxIsOpen([] {
    if (FindWindowW(L"ModemprobeInput", nullptr) == nullptr) return false;
    Application->Terminate();
    return true;
  });
  EXPECT_FALSE(backend->InputQuery("Confirm Phone Number", "Phone Number to dial", value));
  EXPECT_EQ(value, "1-555");
}

// The boxes that open without a loop of their own return at once; the
// window is disabled while one is open, and its answer comes later from
// the loop that serves the queues.
TEST_F(Win32Window, AnOpenMessageBoxAnswersLaterAndLeavesTheLoopRunning) {
  int answer = 0;
  backend->OpenMessageBox("modemprobe 1.0", "About Modem Tester", MB_OK | MB_ICONINFORMATION,
                          [&](int chosen) { answer = chosen; });
  EXPECT_EQ(answer, 0);
  HWND box = SystemBox(L"About Modem Tester");
  ASSERT_NE(box, nullptr);
  EXPECT_NE(GetWindowThreadProcessId(box, nullptr), GetCurrentThreadId());
  WhileABoxIsOpen([] { return false; });
  Pump(300);
  EXPECT_GE(ticks, 3);  // the platform's timers fire while it is open
  EXPECT_FALSE(IsWindowEnabled(window));
  EXPECT_EQ(answer, 0);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(PumpUntil([&] { return answer != 0; }));
  EXPECT_EQ(answer, IDOK);
  EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(Win32Window, AnOpenChoiceKeepsARefusedTextWithItsReason) {
  int answers = 0;
  bool confirmed = false;
  std::string chosen;
  std::vector<std::string> judged;
  backend->OpenChooseItem(
      "Choose Device", "Device for COM1", {"/dev/ttyUSB0", "/dev/ttyACM0"}, "/dev/ttyUSB0",
      [&](const std::string& text) {
        judged.push_back(text);
        return text == "/etc/passwd" ? std::string("not a serial device") : std::string();
      },
      [&](bool ok, const std::string& text) {
        ++answers;
        confirmed = ok;
        chosen = text;
      });
  HWND box = FindWindowW(L"ModemprobeInput", L"Choose Device");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(window));
  HWND field = FindWindowExW(box, nullptr, L"COMBOBOX", nullptr);
  HWND label = FindWindowExW(box, nullptr, L"STATIC", nullptr);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(TextOf(field), L"/dev/ttyUSB0");
  const LONG before = [box] {
    RECT frame{};
    GetWindowRect(box, &frame);
    return frame.bottom - frame.top;
  }();

  SetWindowTextW(field, L"/etc/passwd");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  Pump(100);
  EXPECT_EQ(answers, 0);
  ASSERT_TRUE(IsWindowVisible(box));
  EXPECT_EQ(TextOf(field), L"/etc/passwd");
  EXPECT_EQ(TextOf(label), L"Device for COM1\n\nnot a serial device");
  RECT frame{};
  GetWindowRect(box, &frame);
  EXPECT_GT(frame.bottom - frame.top, before);  // grown for the reason

  SetWindowTextW(field, L"/dev/ttyACM0");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(PumpUntil([&] { return answers > 0; }));
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(chosen, "/dev/ttyACM0");
  EXPECT_EQ(judged, (std::vector<std::string>{"/etc/passwd", "/dev/ttyACM0"}));
  EXPECT_FALSE(IsWindow(box));
  EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(Win32Window, AnOpenSaveBoxGivesTheChosenName) {
  wchar_t folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring suggested = std::wstring(folder) + L"modemprobe-open-save.txt";
  DeleteFileW(suggested.c_str());
  int answers = 0;
  bool chosen = false;
  std::string path;
  std::string narrow(suggested.begin(), suggested.end());
  backend->OpenSaveFileBox("Save Report", "Text files (*.txt)", narrow,
                           [&](bool ok, const std::string& name) {
                             ++answers;
                             chosen = ok;
                             path = name;
                           });
  EXPECT_EQ(answers, 0);
  HWND box = SystemBox(L"Save Report");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(window));
  Pump(200);
  EXPECT_EQ(answers, 0);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(PumpUntil([&] { return answers > 0; }));
  EXPECT_TRUE(chosen);
  EXPECT_EQ(path, narrow);
  EXPECT_TRUE(IsWindowEnabled(window));
}

// Exit closes the open boxes: each answers as nobody did, and the window's
// end waits for none of them.
TEST_F(Win32Window, ExitClosesTheOpenBoxes) {
  int message = 0, choices = 0, saves = 0;
  bool confirmed = true, saved = true;
  backend->OpenMessageBox("Turn the modem off and on.", "Power Cycle", MB_YESNO | MB_ICONQUESTION,
                          [&](int answer) { message = answer; });
  backend->OpenSaveFileBox("Save Timeline", "Pictures (*.svg)", "timeline.svg",
                           [&](bool ok, const std::string&) {
                             ++saves;
                             saved = ok;
                           });
  backend->OpenChooseItem("Find Modem", "A modem answers.", {"COM3"}, "COM3", {},
                          [&](bool ok, const std::string&) {
                            ++choices;
                            confirmed = ok;
                          });
  ASSERT_NE(SystemBox(L"Power Cycle"), nullptr);
  Application->Terminate();
  EXPECT_TRUE(PumpUntil([&] { return message != 0 && choices > 0 && saves > 0; }));
  EXPECT_EQ(message, IDYES);
  EXPECT_FALSE(confirmed);
  EXPECT_FALSE(saved);
  EXPECT_EQ(FindWindowW(L"#32770", L"Power Cycle"), nullptr);
  EXPECT_EQ(FindWindowW(L"#32770", L"Save Timeline"), nullptr);
  EXPECT_EQ(FindWindowW(L"ModemprobeInput", nullptr), nullptr);
}

// A box still open when the window goes is closed with it, unanswered.
TEST_F(Win32Window, ClosingTheWindowEndsItsOpenBoxes) {
  int answers = 0;
  backend->OpenMessageBox("modemprobe 1.0", "About Modem Tester", MB_OK, [&](int) { ++answers; });
  ASSERT_NE(SystemBox(L"About Modem Tester"), nullptr);
  backend->CloseMainForm();
  EXPECT_EQ(FindWindowW(L"#32770", L"About Modem Tester"), nullptr);
  Pump(100);
  EXPECT_EQ(answers, 0);
}

TEST_F(Win32Window, ClipboardKeepsTheReportsBytes) {
  backend->SetClipboardText("Modem Type\r\nSIM-33600 caf\xE9\r\n");
  EXPECT_EQ(backend->ClipboardText(), "Modem Type\r\nSIM-33600 caf\xE9\r\n");
}

}  // namespace
}  // namespace classlib
