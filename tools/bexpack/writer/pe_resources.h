// Reads and rewrites the resources of a Windows program file (PE32 and PE32+),
// portably: bexpack gives the copy of the module inside a setup.exe the
// author's icon and version information, and reads the module's dialogs and
// texts for the translation template.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bexpack {

// A resource type or name: a number, or a text when `text` is not empty.
struct ResourceId {
  uint16_t number = 0;
  std::u16string text;
  bool operator==(const ResourceId& o) const { return number == o.number && text == o.text; }
};

struct Resource {
  ResourceId type, name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

enum ResourceType : uint16_t {
  kRtIcon = 3,
  kRtDialog = 5,
  kRtString = 6,
  kRtGroupIcon = 14,
  kRtVersion = 16,
};

class PeImage {
 public:
  // False with a reason when the bytes are not a program file whose
  // resources can be rewritten.
  bool Load(std::vector<uint8_t> bytes, std::string* error);
  // The file with the resources below in place of the old ones.
  bool Save(std::vector<uint8_t>* out, std::string* error) const;

  std::vector<Resource> resources;

 private:
  struct Section {
    uint32_t header;  // file offset of its section header
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
    std::string name;
  };
  bool ParseDirectory(uint32_t offset, int depth, Resource* partial, std::string* error);
  bool RvaToOffset(uint32_t rva, uint32_t size, uint32_t* offset) const;

  std::vector<uint8_t> bytes_;
  std::vector<Section> sections_;
  uint32_t optionalHeader_ = 0, directories_ = 0, fileAlignment_ = 0, sectionAlignment_ = 0;
  uint32_t resourceRva_ = 0, resourceBase_ = 0;  // the tree's RVA and file offset
  int visited_ = 0;
};

// Puts an .ico file's images in place of the icon group `group` (the
// module's icon 100) and of the images it used. False with a reason when the
// file is not an icon.
bool ReplaceIcon(std::vector<Resource>* resources, uint16_t group, const std::vector<uint8_t>& ico, std::string* error);

struct VersionInfo {
  uint16_t fileVersion[4] = {0, 0, 0, 0};
  uint16_t productVersion[4] = {0, 0, 0, 0};
  std::vector<std::pair<std::string, std::string>> strings;  // name, value (UTF-8)
};
// The VERSIONINFO resource data (US English, Unicode strings).
std::vector<uint8_t> BuildVersionInfo(const VersionInfo& info);
// Replaces every VERSIONINFO resource by one holding `data`.
void ReplaceVersionInfo(std::vector<Resource>* resources, const std::vector<uint8_t>& data);

// Texts inside resources, for the translation tools.
struct DialogTexts {
  std::u16string caption;
  std::vector<std::u16string> controls;  // in template order, empty texts included
};
bool ReadDialogTexts(const std::vector<uint8_t>& templ, DialogTexts* out);
// The (id, text) pairs of one string-table block (ids 16 * (block - 1) ...).
std::vector<std::pair<uint32_t, std::u16string>> ReadStringBlock(uint16_t block, const std::vector<uint8_t>& data);

}  // namespace bexpack
