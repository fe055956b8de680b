// Scratch folders for extraction tests.
#include "support/scratch_dir.h"
#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include "platform/errors.h"
#include "sfx/sfx_state.h"

namespace fs = std::filesystem;

namespace {
// The counter, joined with the object's address, keeps folder names apart within one run.
std::atomic<int> serial{0};
}

// The current folder is saved before moving into dest; leftovers with the same name are removed
// first, and the run state is reset last.
ScratchDir::ScratchDir() {
  savedCwd = fs::current_path();
  std::ostringstream name;
  name << "bex-scratch-" << std::hex << reinterpret_cast<uintptr_t>(this) << "-" << serial++;
  root = fs::temp_directory_path() / name.str();
  fs::remove_all(root);
  dest = root / "dest";
  fs::create_directories(dest);
  fs::current_path(dest);
  ResetRunState();
}

ScratchDir::~ScratchDir() {
  // The old folder is restored before removal, so the current folder does not lie inside the tree
  // being removed; owner rights are added so entries a test made read-only can still go, and
  // errors are ignored.
  fs::current_path(savedCwd);
  std::error_code ignored;
  for (auto& p : fs::recursive_directory_iterator(root, ignored))
    fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root, ignored);
}

std::string ScratchDir::PutArchive(const std::vector<uint8_t>& image, const std::string& name) {
  std::ofstream out(root / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // Dest is the current folder and root is its parent, so the archive is reached as "..\name".
  return "..\\" + name;
}

std::string ScratchDir::Read(const std::string& relative) const {
  std::ifstream in(dest / relative, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened reads as empty text.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ScratchDir::Tree() const {
  std::vector<std::string> out;
  // Sorted, with '/' separators, so the result compares equal regardless of listing order.
  for (auto& p : fs::recursive_directory_iterator(root)) out.push_back(p.path().lexically_relative(root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> BytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

void ResetRunState() {
  ResetExitStatus();
  sfxState.errorLineCount = 0;
  sfxState.stopState = 0;
  sfxState.skipExisting = 0;
  sfxState.overwriteAll = 0;
  sfxState.password[0] = 0;
}
