#include "commands/base64.h"

#include <cstdint>

namespace wexa {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
  out_.reserve(out_.size() + (bytes.size() + pending_len_) / 3 * 4 + 4);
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
