// The checks that stand between a sub-block's bytes and the system: which
// stream names may be appended to a file name, and whether a security
// descriptor's parts lie inside the bytes stored for it.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "extract/service_blocks.h"

namespace {
bool Acceptable(const std::u16string& name) {
  std::vector<WideChar> units(name.begin(), name.end());
  return IsAcceptableStreamName(units.data(), static_cast<int>(units.size()));
}
}  // namespace

TEST(StreamNames, OnlyANameAfterOneColonReachesTheFile) {
  const struct {
    std::u16string name;
    bool accepted;
  } cases[] = {
      {u":stream", true},         {u":s", true},
      {u":name:$DATA", true},     {u":name:$data", true},
      {u":\u00e9t\u00e9", true},  {u":a b.c", true},
      {u"", false},               {u":", false},
      {u"stream", false},         {u"::$DATA", false},
      {u"::$INDEX_ALLOCATION", false},
      {u":x\\..\\..\\evil", false}, {u":..\\..\\x", false},
      {u":a/b", false},           {u":a:b", false},
      {u":a:$DATA:$DATA", false}, {u":a\tb", false},
      {std::u16string(u":a\0b", 4), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Acceptable(c.name), c.accepted) << std::string(c.name.begin(), c.name.end());
}

TEST(SecurityDescriptors, EveryPartMustLieInsideTheStoredBytes) {
  // Self-relative, list present; owner at 20 (a SID with one sub-authority),
  // no group, no system list, the list at 32 (8 bytes, no entries).
  std::vector<uint8_t> good = {1, 0, 0x04, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,
                               1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 8, 0, 0, 0, 0, 0};
  EXPECT_TRUE(DescriptorFitsBuffer(good.data(), good.size()));
  EXPECT_FALSE(DescriptorFitsBuffer(good.data(), 19)) << "shorter than the fixed head";
  EXPECT_FALSE(DescriptorFitsBuffer(good.data(), good.size() - 1)) << "list cut short";

  std::vector<uint8_t> absolute = good;
  absolute[3] = 0;
  EXPECT_FALSE(DescriptorFitsBuffer(absolute.data(), absolute.size())) << "pointers instead of offsets";

  std::vector<uint8_t> manyAuthorities = good;
  manyAuthorities[21] = 15;
  EXPECT_FALSE(DescriptorFitsBuffer(manyAuthorities.data(), manyAuthorities.size()));

  std::vector<uint8_t> farOwner = good;
  farOwner[5] = 0x10;
  EXPECT_FALSE(DescriptorFitsBuffer(farOwner.data(), farOwner.size()));

  std::vector<uint8_t> hugeList = good;
  hugeList[34] = 0xFF;
  EXPECT_FALSE(DescriptorFitsBuffer(hugeList.data(), hugeList.size()));

  // An offset to a list that is not marked present is never read.
  std::vector<uint8_t> absentList = hugeList;
  absentList[2] = 0;
  EXPECT_TRUE(DescriptorFitsBuffer(absentList.data(), absentList.size()));
}

TEST(SecurityDescriptors, PrivilegesAreAskedForOnce) {
  int before = privilegeRequestCount;
  RequestPrivileges();
  RequestPrivileges();
  EXPECT_LE(privilegeRequestCount - before, 1);
  RequestPrivileges();
  EXPECT_EQ(privilegeRequestCount, before == 0 ? 1 : before);
}
