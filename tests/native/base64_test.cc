/*
 * Checks that the strict Base64 decoder takes exactly one spelling for each byte string and names
 * the fault in any other it is given here. Two tables give accepted and refused texts, an
 * exhaustive walk over last groups compares decoder with encoder, and a round trip covers longer
 * input.
 */
#include "commands/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace wexa {
namespace {

using namespace std::string_literals;

TEST(Base64Strict, DecodesCanonicalText) {
  // Both fields are std::string, and rows with NUL bytes use the s suffix, since a plain literal
  // would end at its first NUL.
  const struct {
    std::string text, bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg==", "foob"},
      {"AA==", "\0"s},
      {"AAAA", "\0\0\0"s},
      {"+/+/", "\xfb\xff\xbf"},
      {"//8=", "\xff\xff"},
      {"JVBERi0=", "%PDF-"},
      {"Zm8/", "fo?"},  // a full group has no unused bits
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode_strict(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), c.bytes) << c.text;
  }
}

// The length is judged first: "Zg==\n" is reported as length 5, not as a bad newline. In "Zh=="
// the h is 33, binary 100001; its top two bits finish the byte and the low four, 0001, should be
// zero.
TEST(Base64Strict, RefusesEveryOtherSpelling) {
  const struct {
    std::string text, fault;
  } cases[] = {
      {"Zg", "invalid length 2"},
      {"Zm9", "invalid length 3"},
      {"Zm9vY", "invalid length 5"},
      {"Zg=", "invalid length 3"},
      {"Zg==\n", "invalid length 5"},
      {"Zm9v\nYmFy", "invalid length 9"},
      {"Zm9v\r\nYmE=", "invalid length 10"},
      {"Zm 9", "invalid symbol byte 0x20 at offset 2"},
      {"Zm9\t", "invalid symbol byte 0x09 at offset 3"},
      {"Zm9-", "invalid symbol '-' at offset 3"},  // URL-safe alphabet
      {"Zm9_", "invalid symbol '_' at offset 3"},
      {"Zm9\xc3", "invalid symbol byte 0xC3 at offset 3"},
      {"Zm9v\0\0\0\0"s, "invalid symbol byte 0x00 at offset 4"},
      {"Zg==Zm9v", "invalid padding at offset 2"},  // padding before the end
      {"Z===", "invalid padding at offset 1"},
      {"====", "invalid padding at offset 0"},
      {"Zm=v", "invalid padding at offset 2"},
      {"Zh==", "invalid last symbol 'h' at offset 1: its unused bits are not zero"},
      {"Zm9=", "invalid last symbol '9' at offset 2: its unused bits are not zero"},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode_strict(c.text);
    ASSERT_FALSE(decoded) << c.text;
    // rfind from position 0 is a prefix test, so the message may go on after the fault.
    EXPECT_EQ(decoded.error().rfind(c.fault, 0), 0u) << c.text << " -> " << decoded.error();
  }
}

// Exactly one spelling per byte string: of all 64 (or 64 x 64) last groups,
// the decoder takes precisely the ones the encoder writes.
TEST(Base64Strict, AcceptsOnlyWhatTheEncoderWrites) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  int accepted_one = 0, accepted_two = 0;
  for (char c : alphabet) {
    const std::string one = "Q"s + c + "==";
    // A refusal is no failure here; the counts after the loops show whether too many or too few
    // were taken.
    if (auto d = base64_decode_strict(one)) {
      ++accepted_one;
      EXPECT_EQ(base64_encode(d.value()), one);
    }
    for (char e : alphabet) {
      const std::string two = "Q"s + c + e + "=";
      if (auto d = base64_decode_strict(two)) {
        ++accepted_two;
        EXPECT_EQ(base64_encode(d.value()), two);
      }
    }
  }
  // The four are the symbols whose low four bits are zero: A (0), Q (16), g (32) and w (48).
  EXPECT_EQ(accepted_one, 4);      // one byte: 4 free bits in the second symbol
  // The second symbol is free (64 choices); the third must be a multiple of 4, which leaves 16.
  EXPECT_EQ(accepted_two, 64 * 16);  // two bytes: 2 free bits in the third
}

TEST(Base64Strict, RoundTripsAnyBytes) {
  // The fixed seed gives the same bytes on each run. Lengths 0 to 199 end in groups of one, two
  // and three bytes.
  std::mt19937 rng(7);
  for (size_t n = 0; n < 200; ++n) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng() & 0xFF);
    auto decoded = base64_decode_strict(base64_encode(bytes));
    ASSERT_TRUE(decoded) << n;
    EXPECT_EQ(decoded.value(), bytes) << n;
  }
}

}  // namespace
}  // namespace wexa
