/*
 * Wraps libsodium's Argon2id string hashing: each encoded hash carries its own salt and limits, so
 * checking a password needs only the stored string. Every function that calls the library first
 * makes sure sodium_init has succeeded, which is tried once per process.
 */
#include "people/PasswordHash.h"

#include <sodium.h>

#include <stdexcept>
#include <string_view>

namespace quorvel::people {

namespace {

void ensureSodium() {
    // The static is initialised once; if sodium_init failed, every later call throws again without
    // a retry.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

constexpr std::string_view kPrefix = "$argon2id$";

} // namespace

std::string HashPassword(const std::string& password) {
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return std::string(out);
}

bool VerifyPassword(const std::string& encodedHash, const std::string& password) {
    // An encoded hash must fit, with its terminator, in crypto_pwhash_STRBYTES, so longer strings
    // are refused before the library sees them.
    if (!IsPasswordHash(encodedHash) || encodedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    ensureSodium();
    return crypto_pwhash_str_verify(encodedHash.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(const std::string& stored) {
    return std::string_view(stored).substr(0, kPrefix.size()) == kPrefix;
}

bool SecretsEqual(const std::string& a, const std::string& b) {
    ensureSodium();
    if (a.size() != b.size())
        return false;
    // Two empty secrets are equal without a memory comparison; the length check runs before any
    // byte is compared.
    return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace quorvel::people
