// Helper of the GUI tests, run under Wine beside the installer it examines:
// `make` builds a setup.exe (module, optional translation block, archive made
// with the block writer), `probe` prints the state of a visible dialog of
// another process, `link` reads a shortcut back through the shell. Input is driven from outside with xdotool, not from here.
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>
#include <fstream>
#include <sstream>
#include <string>
#include "writer/block_writer.h"

using namespace bexwriter;

namespace {
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// make OUT MODULE [--translation FILE] [--comment FILE] [--file NAME=TEXT]...
//                 [--damaged NAME=TEXT]... [--many COUNT] [--repeat NAME=COUNT*CHAR]...
// A damaged file is stored with a CRC that does not match its data.
int Make(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string image = ReadFile(argv[3]);
  if (image.empty()) {
    fprintf(stderr, "cannot read module %s\n", argv[3]);
    return 1;
  }
  BlockWriter w;
  w.Marker();
  w.MainHeader();
  for (int i = 4; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    size_t equals = value.find('=');
    if (option == "--translation") {
      image += ReadFile(value.c_str());
    } else if (option == "--comment") {
      w.Comment(ReadFile(value.c_str()));
    } else if (option == "--file" && equals != std::string::npos) {
      w.StoredFile(value.substr(0, equals), ToBytes(value.substr(equals + 1)), DosTime(2026, 12, 13, 10, 0, 0));
    } else if (option == "--damaged" && equals != std::string::npos) {
      EntryHeader header = StoredFileHeader(value.substr(0, equals), ToBytes(value.substr(equals + 1)),
                                            DosTime(2026, 12, 13, 10, 0, 0));
      header.dataCrc32 ^= 0x5A5A5A5A;
      w.Entry(header, ToBytes(value.substr(equals + 1)));
    } else if (option == "--repeat" && equals != std::string::npos) {
      // A large file, too large for a command-line argument.
      size_t count = strtoul(value.c_str() + equals + 1, nullptr, 10);
      char fill = value.back();
      w.StoredFile(value.substr(0, equals), Bytes(count, static_cast<uint8_t>(fill)), DosTime(2026, 12, 13, 10, 0, 0));
    } else if (option == "--many") {
      // Enough entries that extraction lasts long enough to be interrupted.
      for (int n = 0; n < atoi(value.c_str()); n++) {
        char name[32];
        snprintf(name, sizeof name, "many\\f%05d.txt", n);
        w.StoredFile(name, Bytes(4096, static_cast<uint8_t>('a' + n % 26)), DosTime(2026, 12, 13, 10, 0, 0));
      }
    } else {
      fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  w.EndOfArchive();
  std::ofstream out(argv[2], std::ios::binary);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.bytes().size()));
  return out.good() ? 0 : 1;
}

struct Search {
  const char* title;
  HWND found;
};

BOOL CALLBACK MatchTitle(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  char title[512];
  if (!IsWindowVisible(window) || GetWindowTextA(window, title, sizeof title) <= 0) return TRUE;
  if (strcmp(title, search->title) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

std::string TextOf(HWND window) {
  // WM_GETTEXT is marshalled across processes; GetWindowText would only give
  // another process's controls their creation text.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return "";
  std::string text(length + 1, '\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                      5000, &copied);
  text.resize(copied);
  std::string escaped;
  for (char c : text) {
    if (c == '\r')
      escaped += "\\r";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return escaped;
}

// probe TITLE [WAIT_MS]: waits for a visible top-level window with exactly
// this title and prints it and its children, one line each.
int Probe(int argc, char** argv) {
  if (argc < 3) return 2;
  DWORD wait = argc > 3 ? static_cast<DWORD>(atoi(argv[3])) : 15000;
  Search search = {argv[2], nullptr};
  DWORD start = GetTickCount();
  for (;;) {
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr || GetTickCount() - start > wait) break;
    Sleep(100);
  }
  if (search.found == nullptr) {
    printf("none\n");
    return 1;
  }
  HWND dialog = search.found;
  RECT r, client;
  GetWindowRect(dialog, &r);
  GetClientRect(dialog, &client);
  printf("window rect=%ld,%ld,%ld,%ld client=%ldx%ld exstyle=0x%08lx owned=%d\n", r.left, r.top, r.right, r.bottom,
         client.right, client.bottom, static_cast<unsigned long>(GetWindowLongPtrA(dialog, GWL_EXSTYLE)),
         GetWindow(dialog, GW_OWNER) != nullptr ? 1 : 0);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char className[64];
    GetClassNameA(child, className, sizeof className);
    GetWindowRect(child, &r);
    printf("item %d class=%s enabled=%d visible=%d rect=%ld,%ld,%ld,%ld text=%s\n",
           static_cast<int>(GetDlgCtrlID(child)), className, IsWindowEnabled(child) ? 1 : 0,
           IsWindowVisible(child) ? 1 : 0, r.left, r.top, r.right, r.bottom, TextOf(child).c_str());
  }
  return 0;
}
// link LOCATION NAME: the shortcut NAME below the folder of a location
// letter (P programs, S start menu, T startup, D desktop), read back through
// the shell link object: one "field=value" line each.
int Link(int argc, char** argv) {
  if (argc < 4) return 2;
  char letter = argv[2][0];
  int csidl = letter == 'P' ? CSIDL_PROGRAMS : letter == 'S' ? CSIDL_STARTMENU
              : letter == 'T' ? CSIDL_STARTUP : CSIDL_DESKTOPDIRECTORY;
  char path[MAX_PATH];
  if (SHGetFolderPathA(nullptr, csidl, nullptr, 0, path) != S_OK) return 1;
  std::string file = std::string(path) + "\\" + argv[3];
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  IPersistFile* persist = nullptr;
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                       reinterpret_cast<void**>(&link)) != S_OK ||
      link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)) != S_OK ||
      persist->Load(wide, STGM_READ) != S_OK) {
    printf("missing %s\n", file.c_str());
    return 1;
  }
  char text[1024];
  int icon = 0;
  link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
  printf("path=%s\n", text);
  link->GetArguments(text, sizeof text);
  printf("arguments=%s\n", text);
  link->GetDescription(text, sizeof text);
  printf("description=%s\n", text);
  link->GetWorkingDirectory(text, sizeof text);
  printf("folder=%s\n", text);
  link->GetIconLocation(text, sizeof text, &icon);
  printf("icon=%s,%d\n", text, icon);
  persist->Release();
  link->Release();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "make") == 0) return Make(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "probe") == 0) return Probe(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "link") == 0) return Link(argc, argv);
  fprintf(stderr, "usage: gui_tool make OUT MODULE [options] | probe TITLE [WAIT_MS] | link LOCATION NAME\n");
  return 2;
}
