// The match finders against the bytes themselves: every reported match must
// really be there, lengths must rise, and the same must hold across the
// rebasing of positions that long streams go through.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "writer/match_finder.h"

namespace {

using bexpack::Match;
using bexpack::MatchFinder;

// Data with repeats at all distances: random blocks copied with variations.
std::vector<uint8_t> Repetitive(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    if (out.size() > 1000 && rng() % 3 != 0) {
      size_t from = rng() % (out.size() - 500);
      out.insert(out.end(), out.begin() + from, out.begin() + from + 20 + rng() % 400);
    } else {
      for (int i = 0; i < 300; ++i) out.push_back(static_cast<uint8_t>(rng() % 7));
    }
  }
  out.resize(n);
  return out;
}

// Feeds data in 1 MB pieces and checks every match against the bytes.
// Returns how many matches were seen.
size_t CheckAllMatches(MatchFinder& finder, const std::vector<uint8_t>& data) {
  size_t seen = 0;
  Match found[bexpack::kMaxMatchLength + 1];
  for (size_t done = 0; done < data.size();) {
    size_t piece = std::min<size_t>(1 << 20, data.size() - done);
    finder.Append(data.data() + done, piece);
    const size_t pieceEnd = done + piece;
    while (finder.Position() < finder.End()) {
      const size_t at = pieceEnd - (finder.End() - finder.Position());
      size_t n = finder.FindAndAdvance(found);
      for (size_t k = 0; k < n; ++k) {
        const Match& m = found[k];
        EXPECT_GE(m.length, 2u);
        EXPECT_LE(m.distance, at);
        EXPECT_LE(at + m.length, pieceEnd);
        if (k > 0) {
          EXPECT_GT(m.length, found[k - 1].length);
        }
        if (m.distance > at || at + m.length > pieceEnd) return seen;
        if (memcmp(&data[at], &data[at - m.distance], m.length) != 0) {
          ADD_FAILURE() << "no such match at " << at << ": " << m.length << " bytes at distance " << m.distance;
          return seen;
        }
        ++seen;
      }
      // Skipping must keep the structures usable.
      if (n != 0 && found[n - 1].length > 8) finder.Skip(std::min<uint32_t>(3, finder.End() - finder.Position()));
    }
    done = pieceEnd;
  }
  return seen;
}

TEST(MatchFinder, ReportedMatchesAreRealForEveryKind) {
  const std::vector<uint8_t> data = Repetitive(3 << 19, 1);
  for (MatchFinder::Kind kind :
       {MatchFinder::Kind::kBuckets, MatchFinder::Kind::kHashChain, MatchFinder::Kind::kBinaryTree}) {
    SCOPED_TRACE(static_cast<int>(kind));
    MatchFinder finder(kind, 16);
    EXPECT_GT(CheckAllMatches(finder, data), data.size() / 10);
  }
}

TEST(MatchFinder, MatchesStayRightAcrossTheRebase) {
  // Start just short of the rebase point, so the stream crosses it.
  const std::vector<uint8_t> data = Repetitive(3 << 20, 2);
  for (MatchFinder::Kind kind :
       {MatchFinder::Kind::kBuckets, MatchFinder::Kind::kHashChain, MatchFinder::Kind::kBinaryTree}) {
    SCOPED_TRACE(static_cast<int>(kind));
    MatchFinder finder(kind, 16, bexpack::kRebasePosition - (3u << 19));
    EXPECT_GT(CheckAllMatches(finder, data), data.size() / 10);
    EXPECT_LT(finder.Position(), bexpack::kRebasePosition);
  }
}

TEST(MatchFinder, NothingIsFoundBeforeAReset) {
  const std::vector<uint8_t> data(100000, 'a');
  MatchFinder finder(MatchFinder::Kind::kBinaryTree, 16);
  finder.Append(data.data(), data.size());
  finder.Skip(static_cast<uint32_t>(data.size()));
  finder.Reset();
  finder.Append(data.data(), 10);
  Match found[bexpack::kMaxMatchLength + 1];
  EXPECT_EQ(0u, finder.FindAndAdvance(found));  // the earlier 'a's belong to another entry
  EXPECT_EQ(0u, finder.MatchLengthAt(finder.Position(), 2, 8));
}

}  // namespace
