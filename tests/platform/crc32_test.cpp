/*
 * Checks the CRC-32 routine against standard check values; empty input gives zero.
 */
#include <gtest/gtest.h>
#include <string.h>
#include "platform/crc32.h"

TEST(Crc32, KnownVectors) {
  EXPECT_EQ(Crc32Of("", 0), 0x00000000u);
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Of("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}
