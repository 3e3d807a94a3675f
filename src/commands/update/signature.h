#pragma once
// Detached Ed25519 signatures in the two-line key and four-line signature
// files that the release tooling writes (the minisign layout): a key is an
// algorithm tag, an 8-byte key id and a 32-byte public key; a signature
// names the key id, signs the package (or its BLAKE2b-512 digest for the
// pre-hashed tag) and carries a trusted comment signed together with it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/result.h"

namespace wexa {

struct UpdatePublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// `text` is the key file itself (comment line, key line).
Result<UpdatePublicKey> parse_update_public_key(std::string_view text);

// Verifies `signature_file` (the whole signature file's text) over `data`.
// Every failure is an error text; nothing else counts as verified.
Status verify_update_signature(const UpdatePublicKey& key, std::string_view signature_file,
                               std::string_view data);

}  // namespace wexa
