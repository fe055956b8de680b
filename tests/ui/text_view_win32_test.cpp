// The start dialog's text area on real controls under Windows: the text view
// falling back to plain text in its placeholder, and log lines with their
// emphasis. Skipped when the system cannot create windows (no display).
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>
#include <string>
#include "sfx/sfx_state.h"
#include "ui/html_view.h"
#include "ui/message_log.h"

namespace {
class TextArea : public ::testing::Test {
 protected:
  // A hidden popup STATIC window serves as parent for the child controls. When it cannot be
  // created the test is skipped, which is why TearDown checks for null.
  void SetUp() override {
    parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    if (parent == nullptr) GTEST_SKIP() << "no windows here (error " << GetLastError() << ")";
  }
  void TearDown() override {
    if (parent != nullptr) DestroyWindow(parent);
    // The parent, and with it any RichEdit child, is destroyed before the library that registers
    // that class is freed.
    if (richEdit != nullptr) FreeLibrary(richEdit);
  }
  HWND Child(const char* className, int id) {
    // The id passed as HMENU becomes the child's control id.
    return CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10, 300, 200, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  static std::string Text(HWND window) {
    // At most 1023 characters are read, so a longer text would be cut short.
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
  }
  HWND parent = nullptr;
  HMODULE richEdit = nullptr;
};

TEST_F(TextArea, ViewWithoutBrowserShowsPlainTextInThePlaceholder) {
  HWND placeholder = Child("EDIT", 103);
  ASSERT_NE(placeholder, nullptr);
  HtmlView view;
  ShowText(&view, nullptr, placeholder, "A\r\nB\r\n\r\nC  D");
  // Once a browser engine loads, the plain fallback is not used, so this test has nothing to
  // check.
  if (view.loaded) GTEST_SKIP() << "this system has a browser engine";
  EXPECT_EQ(view.window, nullptr);
  EXPECT_NE(GetWindowLongPtrA(placeholder, GWL_STYLE) & WS_VISIBLE, 0);
  // A single line break becomes a blank, a blank line becomes one break, and the double blank
  // collapses.
  EXPECT_EQ(Text(placeholder), "A B\r\nC D");
  ShowText(&view, nullptr, placeholder, "<p>Read <b>this</b> &amp; that</p>");
  // Text that looks like HTML goes straight to the plain conversion. The entity is dropped and the
  // paragraph end leaves two line breaks.
  EXPECT_EQ(Text(placeholder), "Read this that\r\n\r\n");
  DestroyView(&view);
  EXPECT_FALSE(view.oleStarted);
}

TEST_F(TextArea, ErrorLinesAreBoldDarkRedAndNormalLinesPlain) {
  // This library registers the "RichEdit" class the child below uses.
  richEdit = LoadLibraryA("riched32.dll");
  ASSERT_NE(richEdit, nullptr);
  HWND area = Child("RichEdit", 103);
  ASSERT_NE(area, nullptr);
  // The dialog's font, as the start dialog gives it; the system font is bold.
  SendMessageA(area, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  SetWindowTextA(area, "the start text");
  // AddLogLine works through the global sfxState. It is copied here and restored before any
  // expectation, so a failure cannot leave later tests with this state.
  SfxState saved = sfxState;
  sfxState.dialogWindow = parent;
  // With logShown false, the first line replaces the start text. The expected text holds only the
  // three log lines.
  sfxState.logShown = false;
  sfxState.startTextView = nullptr;
  AddLogLine(false, "Extracting one");
  AddLogLine(true, "CRC failed in two");
  AddLogLine(false, "Extracting three");
  bool logShown = sfxState.logShown;
  sfxState = saved;

  EXPECT_TRUE(logShown);
  EXPECT_EQ(Text(area), "Extracting one\r\nCRC failed in two\r\nExtracting three\r\n");
  struct Expect {
    const char* words;
    bool bold;
  } expects[] = {{"one", false}, {"two", true}, {"three", false}};
  for (const Expect& e : expects) {
    // The range {0, -1} searches the whole text.
    FINDTEXTA find = {{0, -1}, e.words};
    LRESULT at = SendMessageA(area, EM_FINDTEXT, FR_DOWN, reinterpret_cast<LPARAM>(&find));
    ASSERT_GE(at, 0) << e.words;
    SendMessageA(area, EM_SETSEL, at, at + static_cast<LRESULT>(strlen(e.words)));
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    SendMessageA(area, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    EXPECT_EQ((format.dwEffects & CFE_BOLD) != 0, e.bold) << e.words;
    if (e.bold) {
      EXPECT_EQ(format.dwEffects & CFE_AUTOCOLOR, 0u) << e.words;
      // COLORREF keeps red in its low byte, so 0x0000A0 is a dark red with no green or blue.
      EXPECT_EQ(format.crTextColor, 0x0000A0u) << e.words;
    } else {
      EXPECT_NE(format.dwEffects & CFE_AUTOCOLOR, 0u) << e.words;
    }
  }
}
}  // namespace
