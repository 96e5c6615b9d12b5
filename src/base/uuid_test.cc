/*
 * Checks identifiers and digests against fixed values, among them the published SHA-256 example
 * for "abc".
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

TEST(Uuid, TextFormAndParsing) {
  auto u = Uuid::parse("0123abcd-4567-89ef-0123-456789ABCDEF");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->toString(), "0123ABCD-4567-89EF-0123-456789ABCDEF");
  // Without dashes the text has 32 characters, so the length check refuses it; the next one has
  // the right length but ends in G.
  EXPECT_FALSE(Uuid::parse("0123abcd456789ef0123456789ABCDEF"));
  EXPECT_FALSE(Uuid::parse("0123abcd-4567-89ef-0123-456789ABCDEG"));
  EXPECT_NE(Uuid::random(), Uuid::random());
}

TEST(Uuid, Sha256MatchesKnownDigest) {
  auto d = sha256("abc");
  EXPECT_EQ(d[0], 0xba);
  EXPECT_EQ(d[31], 0xad);
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Uuid, FromDigestKeepsItsFirstBytesAndMarksVersionEightOnRequest) {
  EXPECT_EQ(Uuid::fromDigest(sha256("abc"), Uuid::Mark::none).toString(),
            "BA7816BF-8F01-CFEA-4141-40DE5DAE2223");
  // Only the first digit of the third and fourth groups differs from the unmarked form: C becomes
  // 8, and 4 becomes 8.
  EXPECT_EQ(Uuid::fromDigest(sha256("abc"), Uuid::Mark::version8).toString(),
            "BA7816BF-8F01-8FEA-8141-40DE5DAE2223");
}

}  // namespace
}  // namespace pendro
