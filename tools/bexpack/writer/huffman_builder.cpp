// Huffman code lengths by the two-queue method over sorted counts; lengths past
// the limit are avoided by flattening the counts and building again, which
// costs a fraction of a percent against package-merge at these alphabet sizes.
#include "writer/huffman_builder.h"

#include <algorithm>
#include <vector>

namespace bexpack {

namespace {

// One Huffman build without a length limit; returns the longest length made.
int BuildUnlimited(const uint32_t* counts, size_t n, uint8_t* lengths) {
  struct Leaf {
    uint64_t weight;
    uint32_t symbol;
  };
  std::vector<Leaf> leaves;
  for (size_t s = 0; s < n; ++s) {
    lengths[s] = 0;
    if (counts[s] != 0) leaves.push_back({counts[s], static_cast<uint32_t>(s)});
  }
  if (leaves.empty()) return 0;
  if (leaves.size() == 1) {
    lengths[leaves[0].symbol] = 1;
    return 1;
  }
  std::sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
    return a.weight != b.weight ? a.weight < b.weight : a.symbol < b.symbol;
  });
  // Nodes 0..m-1 are leaves, m.. are internal nodes made in order of weight.
  const size_t m = leaves.size();
  std::vector<uint64_t> weight(2 * m - 1);
  std::vector<uint32_t> parent(2 * m - 1, 0);
  for (size_t i = 0; i < m; ++i) weight[i] = leaves[i].weight;
  size_t nextLeaf = 0, nextInner = m, made = m;
  auto takeSmallest = [&]() {
    if (nextLeaf < m && (nextInner >= made || weight[nextLeaf] <= weight[nextInner])) return nextLeaf++;
    return nextInner++;
  };
  while (made < 2 * m - 1) {
    size_t a = takeSmallest();
    size_t b = takeSmallest();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<uint32_t>(made);
    ++made;
  }
  // Depths from the root down: parents always have higher indices.
  std::vector<uint8_t> depth(2 * m - 1, 0);
  int longest = 0;
  for (size_t i = 2 * m - 1; i-- > 0;) {
    if (i == 2 * m - 2) continue;
    depth[i] = static_cast<uint8_t>(std::min(255, depth[parent[i]] + 1));
    if (i < m) longest = std::max(longest, static_cast<int>(depth[i]));
  }
  for (size_t i = 0; i < m; ++i) lengths[leaves[i].symbol] = depth[i];
  return longest;
}

}  // namespace

void BuildCodeLengths(const uint32_t* counts, size_t n, int maxLength, uint8_t* lengths) {
  std::vector<uint32_t> work(counts, counts + n);
  while (BuildUnlimited(work.data(), n, lengths) > maxLength) {
    // Flatten the distribution: rare symbols gain weight relative to common ones.
    for (uint32_t& c : work) {
      if (c != 0) c = (c >> 1) | 1;
    }
  }
}

void AssignCanonicalCodes(const uint8_t* lengths, size_t n, uint16_t* codes) {
  uint32_t count[kMaxCodeLength + 1] = {};
  for (size_t s = 0; s < n; ++s) count[lengths[s] & 15]++;
  count[0] = 0;
  uint32_t next[kMaxCodeLength + 2] = {};
  uint32_t code = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (size_t s = 0; s < n; ++s) {
    int len = lengths[s] & 15;
    codes[s] = len != 0 ? static_cast<uint16_t>(next[len]++) : 0;
  }
}

}  // namespace bexpack
