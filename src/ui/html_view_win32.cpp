// The text view: a "BexHtmlClassName" child window hosting the system browser
// control through a minimal in-place OLE site, fed from memory. Anything the
// browser path cannot do ends in the plain-text fallback inside the placeholder.
// No navigation, scripting or events: the view only displays one document.
#include <windows.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>
#include <new>
#include <string.h>
#include "platform/file.h"
#include "platform/memory.h"
#include "sfx/sfx_state.h"
#include "ui/html_text.h"
#include "ui/html_view.h"

namespace {
// Published interface identifiers, spelled out so the module needs no uuid library.
const IID IidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidOleClientSite = {0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidOleInPlaceSite = {0x00000119, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidOleInPlaceFrame = {0x00000116, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidOleInPlaceObject = {0x00000113, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IidPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B,
                                  {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
const IID IidWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0,
                            {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
// The browser's HTML document class: its absence means the control can
// navigate but never produces a document.
const CLSID ClsidHtmlDocument = {0x25336920, 0x03F9, 0x11CF,
                                 {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

// The window class that RegisterViewClass registers and ShowText creates its view windows from.
const char ViewClassName[] = "BexHtmlClassName";
// Limit on LoadDocument's wait for the blank page's document; when it passes, the view is not
// marked loaded and ShowText falls back to plain text.
constexpr DWORD DocumentWaitMs = 10000;
// LoadText places this right after "<html>" and then appends the charset name, keeping a pointer
// to that name so a failed conversion can spoil it.
const char Utf8Head[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
}  // namespace

// The container side of the browser control. One object answers for the
// client site, the in-place site and frame, and IDispatch (ambient
// properties: none). Reference-counted; the view holds one reference.
class BrowserSite : public IOleClientSite,
                    public IOleInPlaceSite,
                    public IOleInPlaceFrame,
                    public IDispatch {
 public:
  // The count starts at 1, which is the reference the view holds and StopBrowser releases.
  explicit BrowserSite(HWND owner) : window(owner) {}

  // Fails, leaving no control, when the class cannot be resolved or created; the other members
  // then do nothing because they check for a control first.
  bool CreateControl(const wchar_t* progId);
  // In-place activation comes before showing, and both use the rectangle last given to SetRect.
  void Activate() {
    DoVerb(OLEIVERB_INPLACEACTIVATE);
    DoVerb(OLEIVERB_SHOW);
  }
  void UiActivate() { DoVerb(OLEIVERB_UIACTIVATE); }
  // Stores the rectangle even before a control exists, so a later DoVerb passes it along.
  void SetRect(LONG left, LONG top, LONG right, LONG bottom);
  void Close();
  // Hands out an added reference, or null when there is no control; the caller releases it.
  IUnknown* Control() {
    if (control != nullptr) control->AddRef();
    return control;
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the client-site pointer, so every identity query on this object
    // yields the same pointer.
    if (IsEqualIID(iid, IidUnknown) || IsEqualIID(iid, IidOleClientSite))
      *out = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(iid, IidOleInPlaceSite))
      *out = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(iid, IidOleInPlaceFrame))
      *out = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(iid, IidDispatch))
      *out = static_cast<IDispatch*>(this);
    else
      return E_NOINTERFACE;
    // Every successful query adds a reference, which the asker releases.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refCount); }
  STDMETHODIMP_(ULONG) Release() override {
    // When the last reference goes, the control is released if Close has not done so already. The
    // object was built with placement new on MemAllocUnchecked memory, so it is destroyed in place
    // and freed with MemFree.
    LONG left = --refCount;
    if (left == 0) {
      if (control != nullptr) control->Release();
      this->~BrowserSite();
      MemFree(this);
    }
    // Returns the count after the decrement, which is 0 once the object is gone.
    return static_cast<ULONG>(left);
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  // No moniker or container is offered; the control is hosted on its own.
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, shared by the site and the frame
  STDMETHODIMP GetWindow(HWND* out) override {
    // Reports S_FALSE and leaves `out` untouched once the view window is gone.
    if (!IsWindow(window)) return S_FALSE;
    *out = window;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // The frame handed out is this same object with an added reference, which the control owns.
  // There is no separate document window, and position and clip are both the whole client area of
  // the view window.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
    *document = nullptr;
    RECT client;
    GetClientRect(window, &client);
    *position = client;
    *clip = client;
    info->cb = sizeof(OLEINPLACEFRAMEINFO);  // 20 bytes in the 32-bit build
    info->fMDIApp = FALSE;
    info->hwndFrame = window;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  // Position requests from the control are accepted but ignored; only WM_SIZE, through SetRect,
  // moves it.
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }

  // IOleInPlaceFrame
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  // Status text from the browser is accepted and dropped.
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  // The frame declares no accelerators (cAccelEntries is 0 in GetWindowContext).
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

  // IDispatch: no ambient properties are offered.
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Every name is marked unknown, so any ambient property the control asks for is not found.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // Private, so only Release can end the object.
  ~BrowserSite() = default;
  void DoVerb(LONG verb);

  LONG refCount = 1;
  HWND window;                  // the view window
  IUnknown* control = nullptr;  // the browser object, owned
  RECT rect = {0, 0, 0, 0};     // control position in `window`, set by WM_SIZE
};

// CLSIDFromString accepts a ProgID such as "Shell.Explorer" as well as a braced class id. The
// client site is set before InitNew so the control knows its container when it initialises.
// Failures of those two steps are ignored, so the result is true once the object exists.
bool BrowserSite::CreateControl(const wchar_t* progId) {
  CLSID classId;
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(progId), &classId))) return false;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IidUnknown,
                              reinterpret_cast<void**>(&control)))) {
    // The failed call's output is not relied on; a null control keeps the other members inert.
    control = nullptr;
    return false;
  }
  IOleObject* object = nullptr;
  if (SUCCEEDED(control->QueryInterface(IidOleObject, reinterpret_cast<void**>(&object)))) {
    object->SetClientSite(this);
    object->Release();
  }
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(control->QueryInterface(IidPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    persist->InitNew();
    persist->Release();
  }
  return true;
}

// Runs the verb with this site, the view window and the stored rectangle; its result is ignored.
void BrowserSite::DoVerb(LONG verb) {
  if (control == nullptr) return;
  IOleObject* object = nullptr;
  if (FAILED(control->QueryInterface(IidOleObject, reinterpret_cast<void**>(&object)))) return;
  object->DoVerb(verb, nullptr, this, 0, window, &rect);
  object->Release();
}

void BrowserSite::SetRect(LONG left, LONG top, LONG right, LONG bottom) {
  rect = RECT{left, top, right, bottom};
  if (control == nullptr) return;
  IOleInPlaceObject* inPlace = nullptr;
  if (FAILED(control->QueryInterface(IidOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) return;
  inPlace->SetObjectRects(&rect, &rect);
  inPlace->Release();
}

// Closes without saving and detaches the client site before deactivating, then drops the site's
// own reference. Nulling `control` keeps Release from releasing it a second time.
void BrowserSite::Close() {
  if (control == nullptr) return;
  IOleObject* object = nullptr;
  if (SUCCEEDED(control->QueryInterface(IidOleObject, reinterpret_cast<void**>(&object)))) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    object->Release();
  }
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(control->QueryInterface(IidOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  control->Release();
  control = nullptr;
}

namespace {
// Index 0 backs the start dialog's view and index 1 the licence view; both live for the whole
// process.
HtmlView textViews[2];

// Without an HTML engine the browser control accepts Navigate but never
// produces a document (Wine without its Gecko package does this), and every
// view would wait the full ten seconds. Asking for the document class once
// answers the same question at once; on Windows it always exists.
bool HtmlEngineAvailable() {
  // -1 means not asked yet, 0 no engine, 1 engine present; the answer is kept for the rest of the
  // process.
  static int known = -1;
  if (known < 0) {
    IUnknown* document = nullptr;
    known = SUCCEEDED(CoCreateInstance(ClsidHtmlDocument, nullptr, CLSCTX_INPROC_SERVER, IidUnknown,
                                       reinterpret_cast<void**>(&document))) &&
            document != nullptr;
    if (document != nullptr) document->Release();
  }
  return known == 1;
}

// True only on the Windows 9x platform with a low build word under 1998; a failed version query
// counts as false. LoadText then sends ANSI text without UTF-8 conversion.
bool IsWindows95() {
  OSVERSIONINFOA version;
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  return version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && (version.dwBuildNumber & 0xFFFF) < 1998;
}

// Waits for the blank page's document, dispatching messages meanwhile, and
// loads the stream into it.
bool LoadDocument(IWebBrowser2* browser, IStream* stream) {
  // The tick difference is unsigned, so the timeout still measures correctly when the tick count
  // wraps.
  DWORD start = GetTickCount();
  IDispatch* document = nullptr;
  for (;;) {
    // The call can succeed with a null document while navigation is still under way, so that case
    // keeps waiting.
    if (browser->get_Document(&document) == S_OK && document != nullptr) break;
    document = nullptr;
    if (GetTickCount() - start > DocumentWaitMs) return false;
    MSG msg;
    // Peeking first means GetMessageA is only called with a message waiting and does not block.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else {
      // Nothing to dispatch: sleep until something arrives rather than spin.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  IPersistStreamInit* persist = nullptr;
  bool loaded = false;
  // The result is true only when Load succeeds; a document without the stream interface leaves it
  // false.
  if (SUCCEEDED(document->QueryInterface(IidPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    persist->InitNew();
    loaded = SUCCEEDED(persist->Load(stream));
    persist->Release();
  }
  document->Release();
  return loaded;
}

// Navigates to about:blank first so that a document exists to load into, then builds the page in a
// block from GlobalAlloc because the stream takes that block over.
void LoadText(HtmlView* view, const char* text) {
  if (view->browser == nullptr) return;
  BSTR blank = SysAllocString(L"about:blank");
  VARIANT empty;
  VariantInit(&empty);
  view->browser->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);

  // Judged on the caller's text before the wrapper adds its own "</html>", which would otherwise
  // always look like HTML.
  bool isHtml = LooksLikeHtml(text);
  size_t length = strlen(text);
  // The document never outgrows this: each text byte becomes at most six
  // (a doubled blank as "&nbsp;", or UTF-8 of an ANSI byte is three), and
  // head, style block and tags fit in the 256.
  size_t blockSize = 6 * length + 256;
  // GPTR zeroes the block, so the strcat calls start from an empty string and the last byte stays
  // zero.
  char* block = static_cast<char*>(GlobalAlloc(GPTR, blockSize));
  if (block == nullptr) return;
  bool useUtf8 = !IsWindows95();

  char* document = block;
  strcpy(document, "<html>");
  char* charset = nullptr;
  if (useUtf8) {
    strcat(document, Utf8Head);
    charset = document + strlen(document);
    strcat(document, "utf-8\"></head>");
  }
  const char* rest = text;
  while (*rest == ' ') rest++;
  // A text opening with <html>, after leading blanks, loses only that tag because the document has
  // already opened it. For example "  <html><b>x</b></html>" becomes "<html>", the head, then
  // "<b>x</b></html>".
  if (StartsWithNoCase(rest, "<html>")) {
    strcat(document, rest + 6);
  } else {
    // Any other text is appended whole, leading blanks included, and closed here.
    strcat(document, text);
    strcat(document, "</html>");
  }
  if (!isHtml) PlainToHtml(document);

  // ANSI goes to UTF-16 and then to UTF-8 written from byte 3 on, behind the byte-order mark.
  if (useUtf8) {
    int documentLength = static_cast<int>(strlen(document));
    // 2 * blockSize bytes hold blockSize wide characters, which matches the count given to
    // MultiByteToWideChar.
    wchar_t* wide = static_cast<wchar_t*>(MemAllocUnchecked(2 * blockSize));
    if (wide != nullptr) {
      int wideLength = MultiByteToWideChar(CP_ACP, 0, document, documentLength, wide,
                                           static_cast<int>(blockSize));
      int utf8Length = 0;
      if (wideLength > 0) {
        // The converted text goes behind the byte-order mark; the block's
        // last byte stays zero.
        utf8Length = WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, block + 3,
                                         static_cast<int>(blockSize) - 4, nullptr, nullptr);
      }
      if (wideLength > 0 && utf8Length > 0) {
        block[utf8Length + 3] = 0;
        block[0] = static_cast<char>(0xEF);
        block[1] = static_cast<char>(0xBB);
        block[2] = static_cast<char>(0xBF);
      } else {
        // An unknown charset makes the browser read the ANSI text with its default.
        charset[0] = '_';
      }
      MemFree(wide);
    }
  }

  // With TRUE the stream frees the block when it is released; only when creation fails is it freed
  // here.
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return;
  }
  // This flag is what ShowText checks to decide on the plain-text fallback.
  view->loaded = LoadDocument(view->browser, stream);
  stream->Release();
}

// Runs from WM_CREATE inside CreateWindowExA, so the whole load finishes before ShowText reads
// `loaded`. Each early return leaves the view without a browser, which leads to the fallback.
void StartBrowser(HtmlView* view, HWND window) {
  int nt = NtMajorVersion();
  if (nt >= 1 && nt <= 4) return;  // NT 4 and older: the fallback shows the text
  if (!HtmlEngineAvailable()) return;
  view->window = window;
  // Built with placement new; BrowserSite::Release destroys it and frees this memory.
  void* memory = MemAllocUnchecked(sizeof(BrowserSite));
  if (memory == nullptr) return;
  view->site = new (memory) BrowserSite(window);
  // The result is not checked: with no control the activation does nothing, `browser` stays null
  // and LoadText returns without loading.
  view->site->CreateControl(L"Shell.Explorer");
  view->site->Activate();
  view->site->UiActivate();
  IUnknown* control = view->site->Control();
  if (control != nullptr) {
    if (FAILED(control->QueryInterface(IidWebBrowser2, reinterpret_cast<void**>(&view->browser))))
      view->browser = nullptr;
    // Sets the browser's Offline property before any navigation.
    if (view->browser != nullptr) view->browser->put_Offline(1);
    control->Release();
  }
  // The text is the one ShowText stored just before it created the window.
  LoadText(view, view->text);
}

// The browser reference is dropped before the site closes the control; the site's Release then
// gives up the view's single reference.
void StopBrowser(HtmlView* view) {
  if (view->browser != nullptr) view->browser->Release();
  view->browser = nullptr;
  if (view->site != nullptr) {
    view->site->Close();
    view->site->Release();
    view->site = nullptr;
  }
}

// WM_NCCREATE is the first message that carries the create parameters, so the view pointer is
// stored there; any message that arrives earlier finds no view and only gets default handling.
LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  HtmlView* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (view != nullptr) {
    switch (message) {
      case WM_CREATE:
        StartBrowser(view, window);
        break;
      case WM_DESTROY:
        StopBrowser(view);
        // Clears the field only when it still names this window, not a newer one.
        if (view->window == window) view->window = nullptr;
        break;
      case WM_SIZE:
        // The control fills the whole client area, whose width and height arrive in the low and
        // high words.
        if (view->site != nullptr) view->site->SetRect(0, 0, LOWORD(lParam), HIWORD(lParam));
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Called on every ShowText; the first registration per module is the one that counts.
void RegisterViewClass(HINSTANCE module) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = ViewWindowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = ViewClassName;
  RegisterClassExA(&windowClass);  // a second registration fails harmlessly
}

}  // namespace

// Hides the placeholder and lays a new view window over it, one pixel in on each side. Creating
// that window runs the whole browser load. If nothing loaded, the window goes, the placeholder
// returns and shows a plain form of the text. Plain text is first converted to HTML and then
// stripped, so "a\r\n\r\nb" becomes "a<br>b" and then "a\r\nb", while a single "\r\n" turns into a
// blank.
void ShowText(HtmlView* view, void* module, void* placeholderWindow, const char* text) {
  HWND placeholder = static_cast<HWND>(placeholderWindow);
  if (view == nullptr || placeholder == nullptr || text == nullptr) return;
  if (!view->oleStarted) {
    // The common controls were initialised when the UI libraries were loaded.
    view->oleStarted = SUCCEEDED(OleInitialize(nullptr));
  }
  view->loaded = false;
  ShowWindow(placeholder, SW_HIDE);
  HINSTANCE instance = static_cast<HINSTANCE>(module != nullptr ? module : GetModuleHandleA(nullptr));
  RegisterViewClass(instance);
  view->module = instance;
  view->text = text;

  HWND parent = GetParent(placeholder);
  RECT r;
  GetWindowRect(placeholder, &r);
  // Converts both corners of the rectangle from screen to parent-client coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  // Any earlier window of this view is destroyed first, so a view never has more than one.
  CloseView(view);
  // The view rides in as the create parameter, which ViewWindowProc picks up at WM_NCCREATE.
  HWND window = CreateWindowExA(0, ViewClassName, nullptr, WS_CHILD, r.left + 1, r.top,
                                (r.right - r.left) - 2, r.bottom - r.top, parent, nullptr, instance, view);
  view->window = window;
  if (window != nullptr) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  if (!view->loaded) {
    CloseView(view);
    ShowWindow(placeholder, SW_SHOW);
    size_t length = strlen(text);
    // Sized to PlainToHtml's requirement of 6 * strlen + 256 bytes.
    char* buffer = static_cast<char*>(MemAlloc(6 * length + 256));
    memcpy(buffer, text, length + 1);
    if (!LooksLikeHtml(buffer)) PlainToHtml(buffer);
    char* plain = HtmlToPlain(buffer);
    SetWindowTextA(placeholder, plain);
    MemFree(plain);
    MemFree(buffer);
  }
  // The text is only borrowed for the length of the call.
  view->text = nullptr;
}

// The window may already be gone along with its dialog, hence the IsWindow check; destroying it
// runs StopBrowser through WM_DESTROY.
void CloseView(HtmlView* view) {
  if (view == nullptr) return;
  if (view->window != nullptr && IsWindow(static_cast<HWND>(view->window)))
    DestroyWindow(static_cast<HWND>(view->window));
  view->window = nullptr;
}

// WM_DESTROY has usually stopped the browser already, so the later StopBrowser finds nulls.
// Resetting the struct afterwards leaves the view ready for a new ShowText.
void DestroyView(HtmlView* view) {
  if (view->window != nullptr && IsWindow(static_cast<HWND>(view->window)))
    DestroyWindow(static_cast<HWND>(view->window));
  view->window = nullptr;
  StopBrowser(view);
  if (view->oleStarted) OleUninitialize();
  *view = HtmlView();
}
// Publishes the two static views in sfxState; UnpublishTextViews clears the pointers again without
// touching the views.
void CreateTextViews() {
  sfxState.startTextView = &textViews[0];
  sfxState.licenseTextView = &textViews[1];
}

void UnpublishTextViews() {
  sfxState.startTextView = nullptr;
  sfxState.licenseTextView = nullptr;
}

// Ends both views, including their OLE use; the static objects themselves remain.
void DestroyTextViews() {
  DestroyView(&textViews[0]);
  DestroyView(&textViews[1]);
}
