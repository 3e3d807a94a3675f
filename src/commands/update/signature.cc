/*
 * Checks a package against a detached signature and a public key, both read from text files with
 * base64 lines. Parsing the key gives the id and key bytes that verification needs. Verification
 * first checks the layout and key id, then the signature over the package or its digest, and last
 * the second signature that covers the trusted comment. Success is answered only after both
 * signatures verify.
 */
#include "commands/update/signature.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "commands/base64.h"

namespace wexa {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The views point into `text`, which must outlive them. Both line endings are accepted, and a
// final newline adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ed25519_verify(const std::array<uint8_t, 32>& key, std::string_view signature, std::string_view message) {
  if (signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so OpenSSL requires a null digest here and the one-shot verify
  // call below.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Result<std::string> blake2b512(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_blake2b512(), nullptr) != 1)
    return fail("the package digest could not be computed");
  return std::string(reinterpret_cast<char*>(md), len);
}

}  // namespace

Result<UpdatePublicKey> parse_update_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 2) return fail("the update key is not a key file");
  auto raw = base64_decode_strict(lines[1]);
  // 42 bytes are the 2-byte tag, the 8-byte key id and the 32-byte key, which fixes the offsets 2
  // and 10 below.
  if (!raw || raw.value().size() != 42 || raw.value().compare(0, 2, "Ed") != 0)
    return fail("the update key is not an Ed25519 key");
  UpdatePublicKey key;
  std::memcpy(key.key_id.data(), raw.value().data() + 2, 8);
  std::memcpy(key.key.data(), raw.value().data() + 10, 32);
  return key;
}

Status verify_update_signature(const UpdatePublicKey& key, std::string_view signature_file, std::string_view data) {
  const auto lines = lines_of(signature_file);
  if (lines.size() < 4 || lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    return fail("the signature is not a signature file");
  auto sig = base64_decode_strict(lines[1]);
  // 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature.
  if (!sig || sig.value().size() != 74) return fail("the signature is malformed");
  const std::string& s = sig.value();
  const std::string_view algorithm = std::string_view(s).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("the signature uses an unknown algorithm");
  // The id only selects the key and gives a clearer error; the proof is the signature check.
  if (std::memcmp(s.data() + 2, key.key_id.data(), 8) != 0) return fail("the package was signed with another key");
  const std::string_view signature = std::string_view(s).substr(10, 64);

  // Declared outside the branch because signed_bytes may point into it until the check below.
  std::string digest;
  std::string_view signed_bytes = data;
  if (algorithm == "ED") {
    auto hashed = blake2b512(data);
    if (!hashed) return std::move(hashed).take_error();
    digest = std::move(hashed.value());
    signed_bytes = digest;
  }
  if (!ed25519_verify(key.key, signature, signed_bytes)) return fail("the package signature does not verify");

  // The trusted comment is signed together with the signature, so neither can
  // be swapped for another release's.
  auto global = base64_decode_strict(lines[3]);
  if (!global || global.value().size() != 64) return fail("the signature's comment signature is malformed");
  const std::string comment(lines[2].substr(kTrustedPrefix.size()));
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix or
  // line end, so a comment of "abc" makes 67 bytes.
  if (!ed25519_verify(key.key, global.value(), std::string(signature) + comment))
    return fail("the signature's trusted comment does not verify");
  return ok_status();
}

}  // namespace wexa
