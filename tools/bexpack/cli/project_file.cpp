// Project files: the options of `bexpack create` as "key = value" lines, so
// an installer build is one reproducible command. Paths in the file are
// relative to the file's own folder, not to wherever the build runs.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/cli_common.h"

namespace bexcli {

namespace {

const char* const kPathKeys[] = {"source", "output", "directory", "script", "module",
                                 "translation", "password-file", "icon"};

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

}  // namespace

bool ReadProjectFile(const std::string& file, std::vector<ProjectSetting>* settings) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Error("cannot read project file '%s': %s", file.c_str(), strerror(errno));
    return false;
  }
  const std::filesystem::path base = std::filesystem::path(file).parent_path();
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (line == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    text = Trim(text);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
      Error("%s:%d: expected 'key = value', not '%s'", file.c_str(), line, text.c_str());
      return false;
    }
    ProjectSetting s{Trim(text.substr(0, eq)), Trim(text.substr(eq + 1)), line};
    // A value in double quotes keeps its blanks (and may hold a '#').
    if (s.value.size() >= 2 && s.value.front() == '"' && s.value.back() == '"') s.value = s.value.substr(1, s.value.size() - 2);
    if (s.key.empty()) {
      Error("%s:%d: a setting without a key", file.c_str(), line);
      return false;
    }
    for (const char* key : kPathKeys) {
      if (s.key == key && !s.value.empty() && std::filesystem::path(s.value).is_relative())
        s.value = (base / s.value).lexically_normal().string();
    }
    settings->push_back(s);
  }
  return true;
}

}  // namespace bexcli
