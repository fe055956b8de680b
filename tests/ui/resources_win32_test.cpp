// The shipped module carries what Windows and the program look for: manifest,
// version block, icon 100, bitmap 101 and the message table.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>

namespace {
class ModuleResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // LOAD_LIBRARY_AS_DATAFILE maps the module only for resource lookup, without running any of
    // its code. BEX_MODULE_PATH comes from the build.
    module = LoadLibraryExA(BEX_MODULE_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << BEX_MODULE_PATH;
  }
  void TearDown() override { FreeLibrary(module); }

  // Gives the raw bytes of one resource, or an empty string when it is absent. FindResourceA takes
  // the name before the type, while this helper takes the type first.
  std::string Resource(LPCSTR type, LPCSTR name) {
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr) return "";
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return std::string(data, SizeofResource(module, found));
  }
  HMODULE module = nullptr;
};

TEST_F(ModuleResources, ManifestAsksForCommonControls6AndNoElevation) {
  // A module's own manifest is resource 1 of type RT_MANIFEST.
  std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEA(1));
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("dpiAware"), std::string::npos);
  EXPECT_NE(manifest.find("longPathAware"), std::string::npos);
}

TEST_F(ModuleResources, PicturesVersionAndTextsArePresent) {
  EXPECT_FALSE(Resource(RT_GROUP_ICON, MAKEINTRESOURCEA(100)).empty());
  EXPECT_FALSE(Resource(RT_BITMAP, MAKEINTRESOURCEA(101)).empty());
  EXPECT_FALSE(Resource(RT_VERSION, MAKEINTRESOURCEA(1)).empty());
  char text[256];
  // LoadStringA returns the number of characters copied, without the terminator. Zero means the
  // string is missing. String 131 must span more than one line.
  ASSERT_GT(LoadStringA(module, 125, text, sizeof text), 0);
  EXPECT_STREQ(text, "Close");
  ASSERT_GT(LoadStringA(module, 131, text, sizeof text), 0);
  EXPECT_NE(strchr(text, '\n'), nullptr);
}
}  // namespace
