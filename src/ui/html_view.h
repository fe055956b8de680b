// The text view of the start and licence dialogs: the system browser control
// laid over a placeholder control, or the text as plain text inside the
// placeholder when the browser cannot show it. Windows only; the native
// build has no views (CreateTextViews there does nothing).
#pragma once

class BrowserSite;
struct IWebBrowser2;

class HtmlView {
 public:
  void* module = nullptr;            // instance owning the window class and window
  void* window = nullptr;            // the view window, null when none
  BrowserSite* site = nullptr;       // owned reference
  IWebBrowser2* browser = nullptr;   // owned reference
  const char* text = nullptr;        // borrowed while ShowText runs
  bool oleStarted = false;           // OleUninitialize is owed at destruction
  bool loaded = false;               // the last ShowText reached the browser
};

// `text` must stay valid until the call returns.
void ShowText(HtmlView* view, void* module, void* placeholder, const char* text);
// Removes the view window; the placeholder stays hidden.
void CloseView(HtmlView* view);
// Closes the window and browser and ends the view's use of OLE.
void DestroyView(HtmlView* view);

// The main routine's two views, published in SfxState while the dialog runs.
void CreateTextViews();
void UnpublishTextViews();
void DestroyTextViews();
