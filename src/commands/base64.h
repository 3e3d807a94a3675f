#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding).
#include <string>
#include <string_view>

#include "commands/result.h"

namespace wexa {

std::string base64_encode(std::string_view bytes);

// Decodes only the canonical form that base64_encode writes: a length that is
// a multiple of four, "=" padding exactly where needed, no white space or
// line breaks, and zero bits in the unused part of the last character. Any
// other text is refused with a description of its first fault, so one set of
// bytes has exactly one accepted spelling.
Result<std::string> base64_decode_strict(std::string_view text);

// Encodes input that arrives in pieces, so a large download never has to be
// held raw and encoded at the same time.
class Base64Encoder {
 public:
  void append(std::string_view bytes);
  // Encodes what is left (with padding) and hands over the text.
  std::string finish();
  size_t encoded_size() const { return out_.size(); }

 private:
  std::string out_;
  unsigned char pending_[2] = {0, 0};
  size_t pending_len_ = 0;
};

}  // namespace wexa
