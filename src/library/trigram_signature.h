// A document's search text reduced to a few bits per distinct trigram: a
// Bloom filter of the byte trigrams of its parts (each already in the form
// the search compares: NFC, lower case). It answers "may this text hold
// this word?" with no false "no": a word held by one of the parts has all
// its trigrams there, so every bit they set is set. A "yes" may be wrong;
// the search then checks the text itself. Words shorter than three bytes
// have no trigram and are always "maybe".
//
// Four bits per distinct trigram and two bits set per trigram leave about
// one trigram in six wrongly "maybe"; a word of n trigrams is wrongly
// "maybe" about once in 6^n documents. The filter's size follows the number
// of distinct trigrams, so a text that repeats itself costs little.
//
// Threading: immutable once made; may be read from any thread.
#ifndef PENDRO_LIBRARY_TRIGRAM_SIGNATURE_H_
#define PENDRO_LIBRARY_TRIGRAM_SIGNATURE_H_

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace pendro {

class TrigramSignature {
 public:
  // The largest filter (2^24 bits, 2 MiB): as many as there are trigrams.
  static constexpr size_t kMaximumWords = (size_t{1} << 24) / 64;

  TrigramSignature() = default;
  // The signature of the trigrams within each part (none across parts).
  static TrigramSignature of(std::initializer_list<std::string_view> parts);
  // A signature from its bits, as bits() gave them; at most kMaximumWords.
  explicit TrigramSignature(std::vector<uint64_t> bits) : bits_(std::move(bits)) {}

  // False only when no part holds `word`.
  bool mayContain(std::string_view word) const;

  const std::vector<uint64_t>& bits() const { return bits_; }
  friend bool operator==(const TrigramSignature&, const TrigramSignature&) = default;

 private:
  std::vector<uint64_t> bits_;  // empty: no trigram at all
};

}  // namespace pendro

#endif  // PENDRO_LIBRARY_TRIGRAM_SIGNATURE_H_
