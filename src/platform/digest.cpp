/*
 * Keeps Nettle's context in the caller's Sha256 object, so users of the header need no Nettle
 * types; StartSha256 must run before the first AddToSha256.
 */
#include "platform/digest.h"

#include <nettle/sha2.h>

namespace {

static_assert(sizeof(sha256_ctx) <= sizeof(Sha256::state) &&
              alignof(sha256_ctx) <= alignof(Sha256));

sha256_ctx &Context(Sha256 &digest) {
  return *reinterpret_cast<sha256_ctx *>(digest.state);
}

} // namespace

void StartSha256(Sha256 &digest) { sha256_init(&Context(digest)); }

void AddToSha256(Sha256 &digest, const void *bytes, std::size_t size) {
  sha256_update(&Context(digest), size, static_cast<const uint8_t *>(bytes));
}

std::string FinishSha256(Sha256 &digest) {
  uint8_t sum[SHA256_DIGEST_SIZE];
  sha256_digest(&Context(digest), sizeof sum, sum);
  constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : sum) {
    // The high half goes first: byte 0x3A adds '3', then 'a'.
    text += HEX[byte >> 4];
    text += HEX[byte & 15];
  }
  return text;
}
