/*
 * Builds and queries a Bloom filter over byte trigrams. of() gathers the distinct trigrams of all
 * parts in a per-thread set, sizes the filter by their number and sets two bits for each;
 * mayContain() computes the same two bits for each trigram of a word and answers no at the first
 * one missing. Both sides must go through trigramAt(), mix() and bitsOf() with the same filter
 * size, or a held word could be ruled out.
 */
#include "library/trigram_signature.h"

#include <algorithm>

namespace pendro {

namespace {

// Marks a free slot. A trigram takes only 24 bits, so none can equal it.
constexpr uint32_t kEmpty = 0xFFFFFFFFu;

// Three bytes, first one highest: "abc" gives 0x616263. Needs i + 2 < s.size(). Without the casts
// to unsigned char, bytes from 0x80 up could be sign-extended and spoil the upper bits.
uint32_t trigramAt(std::string_view s, size_t i) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[i + 2]));
}

// The bits kept in a signature depend on this function: one rebuilt from stored bits gives right
// answers only while it stays the same. The + 1 keeps trigram 0 from hashing to 0.
uint64_t mix(uint32_t trigram) {
  uint64_t h = (trigram + 1) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// The two bits a trigram sets in a filter of `size` bits.
std::pair<uint32_t, uint32_t> bitsOf(uint32_t trigram, uint64_t size) {
  // Each 32-bit half of the hash is scaled to 0..size-1 by multiplying and dropping 32 bits: half
  // 0x80000000 with size 128 gives bit 64. The two bits may coincide.
  const uint64_t h = mix(trigram);
  return {static_cast<uint32_t>(((h >> 32) * size) >> 32),
          static_cast<uint32_t>(((h & 0xFFFFFFFFu) * size) >> 32)};
}

// The distinct trigrams of the parts, gathered in an open-addressing set
// kept per thread (its table is cleared, not freed, between texts).
class TrigramSet {
 public:
  // Must run before add(). `expected` has to be no less than the number of distinct trigrams to
  // come: the table then stays at most half full, and add() always meets a free slot. The size is
  // a power of two for add()'s mask; 100 expected gives 256 slots.
  void reset(size_t expected) {
    size_t size = 64;
    while (size < 2 * expected) size *= 2;
    table_.assign(size, kEmpty);
    values_.clear();
  }
  void add(uint32_t trigram) {
    const size_t mask = table_.size() - 1;
    for (size_t slot = (mix(trigram) >> 7) & mask;; slot = (slot + 1) & mask) {
      if (table_[slot] == trigram) return;
      if (table_[slot] == kEmpty) {
        table_[slot] = trigram;
        values_.push_back(trigram);
        return;
      }
    }
  }
  const std::vector<uint32_t>& values() const { return values_; }
  void shrink() {
    if (table_.capacity() > (size_t{1} << 20)) table_ = {}, values_ = {};
  }

 private:
  std::vector<uint32_t> table_;
  std::vector<uint32_t> values_;
};

}  // namespace

TrigramSignature TrigramSignature::of(std::initializer_list<std::string_view> parts) {
  thread_local TrigramSet set;
  size_t length = 0;
  for (std::string_view p : parts) length += p.size();
  // At most 2^24 distinct trigrams whatever the length.
  set.reset(std::min(length, size_t{1} << 24));
  // Each part is walked on its own, so no trigram spans two of them. Writing i + 3 <= size also
  // keeps parts shorter than three bytes from underflowing.
  for (std::string_view p : parts) {
    for (size_t i = 0; i + 3 <= p.size(); ++i) set.add(trigramAt(p, i));
  }
  TrigramSignature out;
  const size_t distinct = set.values().size();
  if (distinct > 0) {
    // Four bits per trigram, rounded up to whole words: 17 trigrams need 68 bits and get two
    // words, 128 bits.
    out.bits_.assign(std::min((4 * distinct + 63) / 64, kMaximumWords), 0);
    const uint64_t size = out.bits_.size() * 64;
    for (uint32_t t : set.values()) {
      const auto [a, b] = bitsOf(t, size);
      out.bits_[a / 64] |= uint64_t{1} << (a % 64);
      out.bits_[b / 64] |= uint64_t{1} << (b % 64);
    }
  }
  set.shrink();
  return out;
}

bool TrigramSignature::mayContain(std::string_view word) const {
  // This comes before the test for an empty filter: a short word may be held even by a text
  // without trigrams. The test after it also keeps the loop from indexing an empty vector.
  if (word.size() < 3) return true;
  if (bits_.empty()) return false;
  const uint64_t size = bits_.size() * 64;
  for (size_t i = 0; i + 3 <= word.size(); ++i) {
    const auto [a, b] = bitsOf(trigramAt(word, i), size);
    if ((bits_[a / 64] >> (a % 64) & 1) == 0 || (bits_[b / 64] >> (b % 64) & 1) == 0) return false;
  }
  return true;
}

}  // namespace pendro
