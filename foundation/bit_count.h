// Counting the set bits of a word.
#pragma once

#include <cstdint>

namespace velmar {

// The number of set bits of x. Built for the baseline x86-64, the
// compiler's own popcount is a call into its support library; this sums
// the bits in the word's halves, nibbles and bytes in a few register
// operations, inline in the loops of the pool's free marks and of the
// hole cut's height ranks.
inline int CountBits(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return int((x * 0x0101010101010101ull) >> 56);
}

}  // namespace velmar
