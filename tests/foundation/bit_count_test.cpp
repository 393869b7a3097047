// The bit count against a count bit by bit: the words whose carries run
// through every byte, single bits at both ends, and seeded random words.
#include "foundation/bit_count.h"

#include <gtest/gtest.h>

#include <random>

namespace velmar {
namespace {

int CountOneByOne(uint64_t x) {
  int n = 0;
  for (int i = 0; i < 64; ++i) n += int((x >> i) & 1);
  return n;
}

TEST(CountBits, AgreesWithACountBitByBit) {
  const uint64_t words[] = {
      0,
      1,
      uint64_t(1) << 63,
      ~uint64_t(0),
      ~uint64_t(0) >> 1,
      ~uint64_t(0) << 1,
      0x8000000000000001ull,
      0x5555555555555555ull,
      0xAAAAAAAAAAAAAAAAull,
      0x00FF00FF00FF00FFull,
      0xFF00000000000000ull,
      0x0101010101010101ull,
  };
  for (const uint64_t w : words) EXPECT_EQ(CountBits(w), CountOneByOne(w)) << std::hex << w;
  std::mt19937_64 random(20261212);
  for (int i = 0; i < 100000; ++i) {
    // Sparse, dense and even words.
    const uint64_t a = random(), b = random();
    for (const uint64_t w : {a, a & b, a | b}) ASSERT_EQ(CountBits(w), CountOneByOne(w)) << std::hex << w;
  }
}

}  // namespace
}  // namespace velmar
