/*
 * Verifies an MD5 implementation against known digests, then checks that feeding a message in
 * pieces, converting between words and bytes, comparing digests and finishing a context behave
 * consistently. A digest is four 32-bit words whose little-endian bytes form the usual hexadecimal
 * text. A context must be initialised, updated any number of times and then finished, which also
 * erases it.
 */
#include "engine/base/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace qdb {
namespace {

// Text is a std::string so that messages of an exact length, such as 55 repeated letters, can be
// built in the table.
struct DigestCase {
  std::string Text;
  const char* Hex;
};

// RFC 1321's test suite, then messages at the padding boundaries (55 bytes pad into the same
// block, 56 to 63 need a second one, 64 and 65 straddle a full block).
const DigestCase kDigestCases[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
    {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
    {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
    {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
    {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
    {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
    {"NASIRY_QHH", "4E5F0E88E54ABE8FD30219C3D6D01E6C"},
};

TEST(MD5, DigestsMatchPublishedValuesInUpperCaseHex) {
  for (const DigestCase& c : kDigestCases)
    EXPECT_EQ(MD5DigestToHex(MD5String(c.Text)), c.Hex) << c.Text.size() << " bytes";
}

TEST(MD5, PiecewiseUpdatesGiveTheSameDigestAsOneBuffer) {
  // 200 bytes make three full 64-byte blocks and 8 bytes over, so both the block loop and the
  // padding take part.
  const std::string text(200, 'q');
  const TMD5Digest whole = MD5Buffer(text.data(), text.size());
  // The splits cover an empty first update, partial blocks on either side of 64, an exact block,
  // and a single byte left for the second update.
  for (size_t first : {0u, 1u, 55u, 63u, 64u, 65u, 199u}) {
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, text.data(), first);
    MD5Update(context, text.data() + first, text.size() - first);
    EXPECT_TRUE(MD5DigestsEqual(MD5Final(context), whole)) << "split at " << first;
  }
}

TEST(MD5, WordsAreTheDigestBytesReadLittleEndian) {
  const TMD5Digest empty = MD5String("");  // d4 1d 8c d9 | 8f 00 b2 04 | e9 80 09 98 | ec f8 42 7e
  // The first four bytes d4 1d 8c d9, lowest first, read as 0xD98C1DD4.
  EXPECT_EQ(empty.A, 0xD98C1DD4u);
  EXPECT_EQ(empty.B, 0x04B2008Fu);
  EXPECT_EQ(empty.C, 0x980980E9u);
  EXPECT_EQ(empty.D, 0x7E42F8ECu);
  const auto bytes = MD5DigestToBytes(empty);
  EXPECT_EQ(bytes[0], 0xD4);
  EXPECT_EQ(bytes[15], 0x7E);
  // Converting to bytes and back must give the same words, whatever the byte order of the machine.
  EXPECT_EQ(MD5DigestFromBytes(bytes.data()), empty);
}

TEST(MD5, DigestsDifferingInOneWordAreNotEqual) {
  const TMD5Digest a = MD5String("abc");
  for (uint32_t TMD5Digest::*word :
       {&TMD5Digest::A, &TMD5Digest::B, &TMD5Digest::C, &TMD5Digest::D}) {
    // One bit of one word is flipped per round, so a comparison that skipped any of the four words
    // would fail in that word's round.
    TMD5Digest b = a;
    b.*word ^= 1;
    EXPECT_FALSE(MD5DigestsEqual(a, b));
  }
}

TEST(MD5, FinalWipesTheContext) {
  TMD5Context context;
  MD5Init(context);
  // 15 bytes do not fill a 64-byte block, so the context has to hold them until the final step.
  MD5Update(context, "secret password", 15);
  MD5Final(context);
  for (unsigned char byte : context.State) ASSERT_EQ(byte, 0);
}

}  // namespace
}  // namespace qdb
