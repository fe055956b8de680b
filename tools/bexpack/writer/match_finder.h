// Sliding history and match search over the 4 MB window: hash chains for the
// fast levels, a binary tree for the thorough ones, plus small direct tables for
// 2- and 3-byte matches. Which matches to use and how to price them is the
// parser's business, not this file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bexpack {

// Farthest back a match may reach: a little under the decoder's window so no
// copy ever reads the byte it is about to overwrite.
constexpr uint32_t kMaxMatchDistance = 0x400000 - 0x100;
// Longest match the parser asks for; every symbol kind can carry it.
constexpr uint32_t kMaxMatchLength = 257;

// Positions are 32-bit: before they would pass this value all tables are
// rebased, which leaves room for one more Append of up to 1 GB.
constexpr uint32_t kRebasePosition = 0xB0000000u;

struct Match {
  uint32_t length;
  uint32_t distance;
};

class MatchFinder {
 public:
  // kBuckets keeps the last 8 positions of each hash together with their
  // first four bytes in one cache line: few memory stalls, for the fast levels.
  enum class Kind { kBuckets, kHashChain, kBinaryTree };

  // firstPosition other than 1 lets tests start near the point where
  // positions are rebased.
  MatchFinder(Kind kind, uint32_t depth, uint32_t firstPosition = 1);

  // Forgets all history (a non-solid entry starts).
  void Reset();
  // Appends input; older history beyond the window may be discarded.
  void Append(const uint8_t* data, size_t size);

  // Absolute position of the next byte to parse and of the end of the data.
  uint32_t Position() const { return pos_; }
  uint32_t End() const { return end_; }
  const uint8_t* At(uint32_t absolute) const { return buf_.data() + (absolute - bufBase_); }
  // Oldest position a match may still reach for the byte at Position().
  uint32_t Oldest() const {
    const uint32_t windowStart = pos_ > kMaxMatchDistance ? pos_ - kMaxMatchDistance : 0;
    return streamStart_ > windowStart ? streamStart_ : windowStart;
  }
  uint32_t Available() const { return end_ - pos_; }
  // Where parsing must pause until more input comes: positions need the
  // longest match's worth of bytes ahead, unless the input is complete.
  void SetFinal(bool final) { final_ = final; }
  uint32_t ParseEnd() const {
    if (final_) return end_;
    const uint32_t stop = end_ > kMaxMatchLength ? end_ - kMaxMatchLength : 0;
    return stop > pos_ ? stop : pos_;
  }

  // Collects matches at Position() into out (ascending lengths, each the
  // nearest of its length, length >= 2), then advances by one byte.
  // Returns the number of matches written (out has room for kMaxMatchLength + 1).
  size_t FindAndAdvance(Match* out);
  // Advances by count bytes, entering them into the search structures.
  void Skip(uint32_t count);

  // Length of the common run at `distance` back from the absolute position
  // `at` (not beyond End()); 0 if the distance reaches before the history.
  uint32_t MatchLengthAt(uint32_t at, uint32_t distance, uint32_t limit) const;
  // The same at Position() for a distance already known to lie inside the
  // history (the parser's recent distances); cheap when there is no match.
  uint32_t RecentLength(uint32_t distance, uint32_t limit) const {
    const uint8_t* cur = At(pos_);
    if (distance == 0 || distance > pos_ - Oldest() || limit < 2 || cur[0] != cur[-static_cast<ptrdiff_t>(distance)] ||
        cur[1] != cur[1 - static_cast<ptrdiff_t>(distance)]) {
      return 0;
    }
    return MatchLengthAt(pos_, distance, limit);
  }

 private:
  void Insert2And3(uint32_t pos, size_t* count, Match* out, bool collect);
  void InsertChain(uint32_t pos);
  void InsertBucket(uint32_t pos);
  void PrefetchAhead(uint32_t pos, uint32_t limit);
  size_t BucketSearch(uint32_t pos, uint32_t limit, uint32_t best, Match* out, size_t count);
  size_t ChainSearch(uint32_t pos, uint32_t limit, uint32_t best, Match* out, size_t count);
  size_t TreeSearch(uint32_t pos, uint32_t limit, uint32_t best, Match* out, size_t count, bool collect);
  void Rebase();

  Kind kind_;
  uint32_t depth_;              // candidates looked at per position
  std::vector<uint8_t> buf_;    // bytes of absolute positions [bufBase_, end_)
  uint32_t bufBase_ = 0;        // absolute position of buf_[0]
  uint32_t streamStart_ = 1;    // nothing before this may be matched
  uint32_t pos_ = 1;            // next position to parse; 0 marks an empty slot
  uint32_t end_ = 1;
  bool final_ = true;            // no more input follows in this entry
  std::vector<uint32_t> head2_;  // last position of each 2-byte value
  std::vector<uint32_t> head3_;  // last position of each 3-byte hash
  int hash4Bits_;                // chains use a table small enough to stay in cache
  std::vector<uint32_t> head4_;  // chain or tree root per 4-byte hash; buckets: 8 positions, 8 tags
  std::vector<uint32_t> links_;  // chain: 1 per slot; tree: 2 per slot; buckets: none
};

}  // namespace bexpack
