// Hash chains and a binary tree over absolute 32-bit positions. Positions start
// at 1 so that 0 can mark an empty slot; all tables are rebased before the
// counter could wrap, which keeps streams of any length correct.
#include "writer/match_finder.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace bexpack {

namespace {

constexpr uint32_t kSlots = 0x400000;  // one per window position
constexpr uint32_t kSlotMask = kSlots - 1;
constexpr int kHash3Bits = 16;
// History kept in front of unparsed input; more is dropped when input arrives.
constexpr uint32_t kKeep = kSlots;
// Dropped history is only moved out once this much has piled up behind it.
constexpr size_t kCompactSlack = 16u << 20;
constexpr uint32_t kBucketWays = 8;
constexpr uint32_t kPrefetchDistance = 4;
constexpr uint32_t kNearDistance = 0x2000;  // 3-byte matches only below this
constexpr int kBucketBits = 16;

inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline uint32_t Hash4(const uint8_t* p, int bits) { return (Read32(p) * 2654435761u) >> (32 - bits); }
inline uint32_t Hash3(const uint8_t* p) {
  uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 506832829u) >> (32 - kHash3Bits);
}
inline uint32_t Hash2(const uint8_t* p) { return p[0] | (p[1] << 8); }

inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  uint32_t len = from;
  while (len + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + len, 8);
    memcpy(&y, b + len, 8);
    if (x != y) return len + (__builtin_ctzll(x ^ y) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

}  // namespace

MatchFinder::MatchFinder(Kind kind, uint32_t depth, uint32_t firstPosition)
    : kind_(kind),
      depth_(depth),
      head2_(1u << 16, 0),
      head3_(1u << kHash3Bits, 0),
      hash4Bits_(kind == Kind::kBuckets ? kBucketBits : kind == Kind::kBinaryTree ? 20 : 18),
      head4_(kind == Kind::kBuckets ? (2 * kBucketWays) << hash4Bits_ : 1u << hash4Bits_, 0),
      links_(kind == Kind::kBinaryTree ? 2 * kSlots : kind == Kind::kHashChain ? kSlots : 0, 0) {
  if (kind_ == Kind::kBuckets) depth_ = std::min(depth_, kBucketWays);
  streamStart_ = pos_ = end_ = bufBase_ = std::max<uint32_t>(firstPosition, 1);
}

void MatchFinder::Reset() {
  streamStart_ = pos_;
  buf_.clear();
  bufBase_ = pos_;
}


void MatchFinder::Append(const uint8_t* data, size_t size) {
  // Drop history the window can no longer reach, but only in large steps.
  uint32_t keepFrom = pos_ > kKeep ? pos_ - kKeep : 0;
  if (keepFrom > bufBase_ && buf_.size() + size > kKeep + kCompactSlack) {
    buf_.erase(buf_.begin(), buf_.begin() + (keepFrom - bufBase_));
    bufBase_ = keepFrom;
  }
  if (end_ + size >= kRebasePosition) Rebase();
  if (buf_.capacity() < buf_.size() + size) buf_.reserve(std::max(buf_.size() + size, kKeep + kCompactSlack));
  buf_.insert(buf_.end(), data, data + size);
  end_ += static_cast<uint32_t>(size);
}

void MatchFinder::Rebase() {
  // Shift every position down so that the oldest reachable byte becomes 1.
  uint32_t oldest = std::min(Oldest(), bufBase_);
  if (oldest <= 1) return;
  const uint32_t delta = oldest - 1;
  auto shift = [delta](std::vector<uint32_t>& table) {
    for (uint32_t& v : table) v = v > delta ? v - delta : 0;
  };
  shift(head2_);
  shift(head3_);
  if (kind_ == Kind::kBuckets) {
    for (size_t b = 0; b < head4_.size(); b += 2 * kBucketWays) {
      for (uint32_t k = 0; k < kBucketWays; ++k) {
        uint32_t& v = head4_[b + k];
        v = v > delta ? v - delta : 0;
      }
    }
  } else {
    shift(head4_);
  }
  // Slots are indexed by position: rotate them along with the values.
  std::vector<uint32_t> moved(links_.size(), 0);
  const uint32_t perSlot = kind_ == Kind::kBinaryTree ? 2 : 1;
  for (uint32_t slot = 0; !links_.empty() && slot < kSlots; ++slot) {
    uint32_t to = (slot - delta) & kSlotMask;
    for (uint32_t k = 0; k < perSlot; ++k) {
      uint32_t v = links_[slot * perSlot + k];
      moved[to * perSlot + k] = v > delta ? v - delta : 0;
    }
  }
  links_.swap(moved);
  pos_ -= delta;
  end_ -= delta;
  bufBase_ -= delta;
  streamStart_ = streamStart_ > delta ? streamStart_ - delta : 1;
}

uint32_t MatchFinder::MatchLengthAt(uint32_t at, uint32_t distance, uint32_t limit) const {
  uint32_t oldest = std::max(streamStart_, at > kMaxMatchDistance ? at - kMaxMatchDistance : 0);
  if (distance == 0 || distance > at - oldest) return 0;
  limit = std::min(limit, end_ - at);
  const uint8_t* cur = At(at);
  return CommonLength(cur - distance, cur, 0, limit);
}

void MatchFinder::Insert2And3(uint32_t pos, size_t* count, Match* out, bool collect) {
  const uint8_t* cur = At(pos);
  const uint32_t limit = std::min(kMaxMatchLength, end_ - pos);
  const uint32_t oldest = Oldest();
  uint32_t h2 = Hash2(cur);
  uint32_t c2 = head2_[h2];
  head2_[h2] = pos;
  uint32_t best = 1;
  // A 2-byte match is only codable at a short distance.
  if (collect && c2 >= oldest && c2 != 0 && pos - c2 <= 256) {
    uint32_t len = CommonLength(At(c2), cur, 0, limit);
    if (len >= 2) {
      out[(*count)++] = {len, pos - c2};
      best = len;
    }
  }
  if (limit < 3) return;
  uint32_t h3 = Hash3(cur);
  uint32_t c3 = head3_[h3];
  head3_[h3] = pos;
  // Farther 3-byte matches cannot be coded; longer ones come from the main search.
  if (collect && c3 >= oldest && c3 != 0 && best < limit && pos - c3 < kNearDistance) {
    uint32_t len = CommonLength(At(c3), cur, 0, limit);
    if (len > best && len >= 3) out[(*count)++] = {len, pos - c3};
  }
}

void MatchFinder::InsertChain(uint32_t pos) {
  uint32_t h = Hash4(At(pos), hash4Bits_);
  links_[pos & kSlotMask] = head4_[h];
  head4_[h] = pos;
}

void MatchFinder::PrefetchAhead(uint32_t pos, uint32_t limit) {
  // A bucket a few positions on is almost surely a cache miss: start it now.
  if (kind_ == Kind::kBuckets && limit >= kPrefetchDistance + 4) {
    __builtin_prefetch(&head4_[static_cast<size_t>(Hash4(At(pos + kPrefetchDistance), hash4Bits_)) * 2 * kBucketWays]);
  }
}

void MatchFinder::InsertBucket(uint32_t pos) {
  const uint8_t* cur = At(pos);
  uint32_t* bucket = &head4_[static_cast<size_t>(Hash4(cur, hash4Bits_)) * 2 * kBucketWays];
  for (uint32_t k = kBucketWays - 1; k > 0; --k) {
    bucket[k] = bucket[k - 1];
    bucket[kBucketWays + k] = bucket[kBucketWays + k - 1];
  }
  bucket[0] = pos;
  bucket[kBucketWays] = Read32(cur);
}

size_t MatchFinder::BucketSearch(uint32_t pos, uint32_t limit, uint32_t best, Match* out, size_t count) {
  const uint8_t* cur = At(pos);
  const uint32_t tag = Read32(cur);
  uint32_t* bucket = &head4_[static_cast<size_t>(Hash4(cur, hash4Bits_)) * 2 * kBucketWays];
  const uint32_t oldest = Oldest();
  // The ways whose first four bytes equal ours, as bits, newest first.
  uint32_t hits = 0;
#ifdef __SSE2__
  const __m128i want = _mm_set1_epi32(static_cast<int>(tag));
  const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bucket + kBucketWays)), want);
  const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bucket + kBucketWays + 4)), want);
  hits = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(low)) | (_mm_movemask_ps(_mm_castsi128_ps(high)) << 4));
#else
  for (uint32_t k = 0; k < kBucketWays; ++k) hits |= (bucket[kBucketWays + k] == tag ? 1u : 0u) << k;
#endif
  hits &= (1u << depth_) - 1;
  while (hits != 0) {
    const uint32_t k = static_cast<uint32_t>(__builtin_ctz(hits));
    hits &= hits - 1;
    const uint32_t cand = bucket[k];
    if (cand < oldest || cand == 0) break;  // newest first: the rest are older still
    const uint8_t* p = At(cand);
    if (p[best] != cur[best]) continue;
    uint32_t len = CommonLength(p, cur, 4, limit);
    if (len > best) {
      best = len;
      out[count++] = {len, pos - cand};
      if (len >= limit) break;
    }
  }
  InsertBucket(pos);
  return count;
}

size_t MatchFinder::ChainSearch(uint32_t pos, uint32_t limit, uint32_t best, Match* out, size_t count) {
  const uint8_t* cur = At(pos);
  uint32_t h = Hash4(cur, hash4Bits_);
  uint32_t cand = head4_[h];
  links_[pos & kSlotMask] = cand;
  head4_[h] = pos;
  const uint32_t oldest = Oldest();
  for (uint32_t left = depth_; left != 0 && cand >= oldest && cand != 0; --left) {
    const uint8_t* p = At(cand);
    if (p[best] == cur[best] && Read32(p) == Read32(cur)) {
      uint32_t len = CommonLength(p, cur, 4, limit);
      if (len > best) {
        best = len;
        out[count++] = {len, pos - cand};
        if (len >= limit) break;
      }
    }
    cand = links_[cand & kSlotMask];
  }
  return count;
}

size_t MatchFinder::TreeSearch(uint32_t pos, uint32_t limit, uint32_t best, Match* out, size_t count,
                               bool collect) {
  const uint8_t* cur = At(pos);
  uint32_t h = Hash4(cur, hash4Bits_);
  uint32_t cand = head4_[h];
  const uint32_t oldest = Oldest();
  // Every node below the current one shares min(lenSmaller, lenLarger) bytes
  // with us. That holds only while every node was ordered on full-length
  // comparisons, so a position without kMaxMatchLength bytes ahead (the end
  // of an entry) only looks and is never entered.
  uint32_t lenSmaller = 0, lenLarger = 0;
  if (limit < kMaxMatchLength) {
    for (uint32_t left = depth_; left != 0 && cand >= oldest && cand != 0; --left) {
      const uint32_t* pair = &links_[(cand & kSlotMask) * 2];
      const uint8_t* p = At(cand);
      uint32_t len = CommonLength(p, cur, std::min(lenSmaller, lenLarger), limit);
      if (len > best) {
        best = len;
        if (collect) out[count++] = {len, pos - cand};
      }
      if (len >= limit) break;
      if (p[len] < cur[len]) {
        cand = pair[1];
        lenSmaller = len;
      } else {
        cand = pair[0];
        lenLarger = len;
      }
    }
    return count;
  }
  head4_[h] = pos;
  uint32_t* smaller = &links_[(pos & kSlotMask) * 2];     // subtree of lesser suffixes
  uint32_t* larger = &links_[(pos & kSlotMask) * 2 + 1];  // subtree of greater suffixes
  for (uint32_t left = depth_;; --left) {
    if (left == 0 || cand < oldest || cand == 0) {
      *smaller = *larger = 0;
      break;
    }
    uint32_t* pair = &links_[(cand & kSlotMask) * 2];
    const uint8_t* p = At(cand);
    uint32_t len = CommonLength(p, cur, std::min(lenSmaller, lenLarger), limit);
    if (len > best) {
      best = len;
      if (collect) out[count++] = {len, pos - cand};
    }
    if (len >= limit) {
      // Equal as far as matches reach: cand's subtrees take its place.
      *smaller = pair[0];
      *larger = pair[1];
      break;
    }
    if (p[len] < cur[len]) {
      *smaller = cand;
      smaller = &pair[1];
      cand = *smaller;
      lenSmaller = len;
    } else {
      *larger = cand;
      larger = &pair[0];
      cand = *larger;
      lenLarger = len;
    }
  }
  return count;
}

size_t MatchFinder::FindAndAdvance(Match* out) {
  const uint32_t pos = pos_;
  const uint32_t limit = std::min(kMaxMatchLength, end_ - pos);
  PrefetchAhead(pos, limit);
  size_t count = 0;
  if (limit >= 2) {
    Insert2And3(pos, &count, out, true);
    if (limit >= 4) {
      uint32_t best = count != 0 ? out[count - 1].length : 3;
      if (best < 3) best = 3;
      if (best < limit) {
        count = kind_ == Kind::kBuckets     ? BucketSearch(pos, limit, best, out, count)
                : kind_ == Kind::kHashChain ? ChainSearch(pos, limit, best, out, count)
                                            : TreeSearch(pos, limit, best, out, count, true);
      } else if (kind_ == Kind::kBuckets) {
        InsertBucket(pos);
      } else if (kind_ == Kind::kBinaryTree) {
        // Keep the tree complete even when a short table already found the limit.
        Match scratch[kMaxMatchLength + 1];
        TreeSearch(pos, limit, limit, scratch, 0, false);
      } else {
        InsertChain(pos);
      }
    }
  }
  ++pos_;
  return count;
}

void MatchFinder::Skip(uint32_t count) {
  Match scratch[kMaxMatchLength + 1];
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t pos = pos_;
    const uint32_t limit = std::min(kMaxMatchLength, end_ - pos);
    PrefetchAhead(pos, limit);
    if (limit >= 2) {
      size_t none = 0;
      Insert2And3(pos, &none, scratch, false);
    }
    if (limit >= 4) {
      if (kind_ == Kind::kBuckets) {
        InsertBucket(pos);
      } else if (kind_ == Kind::kHashChain) {
        InsertChain(pos);
      } else {
        TreeSearch(pos, limit, kMaxMatchLength, scratch, 0, false);
      }
    }
    ++pos_;
  }
}

}  // namespace bexpack
