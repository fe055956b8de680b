// Volume naming: both schemes, the carries, the first step from an .exe, the
// number found among other digits, and names with no next volume.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "archive/volumes.h"

namespace {
struct NamingCase {
  const char* name;
  bool oldScheme;
  const char* next;  // null: no next name
};

const NamingCase NamingCases[] = {
    {"setup.exe", true, "setup.b00"},
    {"setup.part1.exe", false, "setup.part2.bex"},
    {"SETUP.EXE", true, "SETUP.b00"},
    {"setup.sfx", true, "setup.b00"},
    {"setup", true, "setup.b00"},
    {"setup.", true, "setup.b00"},
    {"x.part9.bex", false, "x.part10.bex"},
    {"x.part99.bex", false, "x.part100.bex"},
    {"x.part09.bex", false, "x.part10.bex"},
    {"x.part0001.bex", false, "x.part0002.bex"},
    {"x.b00", true, "x.b01"},
    {"x.b09", true, "x.b10"},
    {"x.b99", true, "x.c00"},
    {"x.999", true, "x.A00"},
    {"x.z99", true, nullptr},
    {"x.Z99", true, nullptr},
    {"x.dat", true, "x.d00"},
    // Digits of the folder are never the volume number.
    {"/tmp/run42/setup.exe", false, nullptr},
    {"/tmp/run42/setup.part1.exe", false, "/tmp/run42/setup.part2.bex"},
    {"C:\\v1.2\\setup.part1.exe", false, "C:\\v1.2\\setup.part2.bex"},
    // The number is the last group of digits before a dot.
    {"backup2024.part1.bex", false, "backup2024.part2.bex"},
    {"disk1.bex", false, "disk2.bex"},
    {"x.part3.v2.bex", false, "x.part3.v3.bex"},
};

class VolumeNaming : public testing::TestWithParam<NamingCase> {};

TEST_P(VolumeNaming, GivesTheNextName) {
  const NamingCase& c = GetParam();
  char name[NameCapacity];
  strcpy(name, c.name);
  bool named = NextVolumeName(name, c.oldScheme);
  EXPECT_EQ(named, c.next != nullptr) << name;
  if (named && c.next != nullptr) {
    EXPECT_STREQ(name, c.next);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VolumeNaming, testing::ValuesIn(NamingCases));

TEST(VolumeNaming, LongNamesStopAtTheBufferInsteadOfOverrunningIt) {
  char name[NameCapacity];
  std::string stem(NameCapacity - 1 - strlen(".part9.bex"), 'a');
  strcpy(name, (stem + ".part9.bex").c_str());
  EXPECT_FALSE(NextVolumeName(name, false));
  strcpy(name, (stem + ".part8.bex").c_str());
  EXPECT_TRUE(NextVolumeName(name, false));
  EXPECT_EQ(std::string(name), stem + ".part9.bex");
  std::string exe(NameCapacity - 1 - 2, 'b');
  strcpy(name, (exe + ".e").c_str());
  EXPECT_FALSE(NextVolumeName(name, true));
}

TEST(FindVolumeNumber, PicksTheNumberGroup) {
  struct {
    const char* name;
    int position;  // offset of the digit found
  } cases[] = {{"a.part12.bex", 7}, {"a7b.bex", 1}, {"name.part5.x3", 12}, {"a.1b2", 2}, {"plain.bex", 0}};
  for (auto& c : cases) {
    char name[NameCapacity];
    strcpy(name, c.name);
    EXPECT_EQ(FindVolumeNumber(name) - name, c.position) << c.name;
  }
}
}  // namespace
