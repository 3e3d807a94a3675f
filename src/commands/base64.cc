/*
 * Turns bytes into padded base64 text and back. Encoding is incremental: bytes that do not fill a
 * group of three wait in the encoder until the next append or finish, so input cut into blocks
 * gives the same text as input passed whole. Decoding takes four characters at a time and stops at
 * the first fault, naming its offset.
 */
#include "commands/base64.h"

#include <cstdint>

namespace wexa {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes beyond `present` must be passed as zero, since their bits reach the last symbol written.
// One byte 0x4D gives n = 0x4D0000, the indexes 19 and 16, and so "TQ==".
void encode_group(std::string& out, unsigned char a, unsigned char b, unsigned char c,
                  size_t present) {
  uint32_t n = (uint32_t(a) << 16) | (uint32_t(b) << 8) | c;
  out.push_back(kAlphabet[(n >> 18) & 63]);
  out.push_back(kAlphabet[(n >> 12) & 63]);
  out.push_back(present > 1 ? kAlphabet[(n >> 6) & 63] : '=');
  out.push_back(present > 2 ? kAlphabet[n & 63] : '=');
}

}  // namespace

void Base64Encoder::append(std::string_view bytes) {
  size_t i = 0;
  // The extra 4 leaves room for the padded group finish may add.
  out_.reserve(out_.size() + (bytes.size() + pending_len_) / 3 * 4 + 4);
  // Waiting bytes come first in the stream, so they are completed before any new group. If the
  // input runs out here, they simply keep waiting.
  while (pending_len_ > 0 && pending_len_ < 3 && i < bytes.size()) {
    if (pending_len_ == 2) {
      encode_group(out_, pending_[0], pending_[1], static_cast<unsigned char>(bytes[i++]), 3);
      pending_len_ = 0;
      break;
    }
    pending_[pending_len_++] = static_cast<unsigned char>(bytes[i++]);
  }
  for (; i + 3 <= bytes.size(); i += 3) {
    encode_group(out_, static_cast<unsigned char>(bytes[i]),
                 static_cast<unsigned char>(bytes[i + 1]),
                 static_cast<unsigned char>(bytes[i + 2]), 3);
  }
  while (i < bytes.size()) pending_[pending_len_++] = static_cast<unsigned char>(bytes[i++]);
}

std::string Base64Encoder::finish() {
  if (pending_len_ == 1) encode_group(out_, pending_[0], 0, 0, 1);
  if (pending_len_ == 2) encode_group(out_, pending_[0], pending_[1], 0, 2);
  pending_len_ = 0;
  return std::move(out_);
}

std::string base64_encode(std::string_view bytes) {
  Base64Encoder encoder;
  encoder.append(bytes);
  return encoder.finish();
}

}  // namespace wexa

namespace wexa {
namespace {

// The value of one alphabet character, or -1.
int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Spaces, control characters and non-ASCII bytes appear as hex, which keeps the error text
// readable.
std::string describe_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[u >> 4] + kHex[u & 15];
}

}  // namespace

// Empty text decodes to an empty string.
Result<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0)
    return fail("invalid length " + std::to_string(text.size()) + ", not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    // Padding may only close the last group, as "xx==" or "xxx=".
    size_t pad = 0;
    // A "=" anywhere else is left to the symbol loop: "ab=c" gets pad 0 and fails at offset 2.
    if (last && text[at + 3] == '=') pad = text[at + 2] == '=' ? 2 : 1;
    int v[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < 4 - pad; ++k) {
      const char c = text[at + k];
      v[k] = symbol_value(c);
      if (v[k] >= 0) continue;
      if (c == '=') return fail("invalid padding at offset " + std::to_string(at + k));
      return fail("invalid symbol " + describe_char(c) + " at offset " + std::to_string(at + k));
    }
    const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // The bits past the last whole byte must be zero, or two texts would
    // decode to the same bytes.
    const uint32_t unused = pad == 2 ? (n & 0xFFFF) : pad == 1 ? (n & 0xFF) : 0;
    // "TR==" gives n = 0x4D1000, whose low 16 bits are not zero, so it is refused at offset 1,
    // while "TQ==" passes.
    if (unused != 0)
      return fail("invalid last symbol " + describe_char(text[at + 3 - pad]) + " at offset " +
                  std::to_string(at + 3 - pad) + ": its unused bits are not zero");
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

}  // namespace wexa
