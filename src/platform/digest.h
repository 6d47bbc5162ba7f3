// SHA-256 digests of bytes as they pass, by Nettle (which takes the
// processor's SHA instructions where it has them).
#pragma once

#include <cstddef>
#include <string>

struct Sha256 {
  alignas(16) unsigned char state[128]; // Nettle's sha256_ctx
};

// Starts an empty digest.
void StartSha256(Sha256 &digest);

// Adds bytes to the digest.
void AddToSha256(Sha256 &digest, const void *bytes, std::size_t size);

// The digest of all bytes added, as 64 lower-case hex digits; the digest
// starts afresh.
std::string FinishSha256(Sha256 &digest);
