// Salted, slow password hashes (Argon2id, libsodium's interactive limits: about 50 ms a check).
#pragma once

#include <string>

namespace quorvel::people {

// The encoded hash ("$argon2id$v=19$m=...") of a password. Throws std::runtime_error when the
// library cannot be set up or runs out of memory.
std::string HashPassword(const std::string& password);
// True when `password` matches an encoded hash; false for anything that is not such a hash.
bool VerifyPassword(const std::string& encodedHash, const std::string& password);
// True when a stored value is an encoded hash rather than an older enciphered password.
bool IsPasswordHash(const std::string& stored);
// Compares two secrets in time that does not depend on where they differ.
bool SecretsEqual(const std::string& a, const std::string& b);

} // namespace quorvel::people
