#pragma once

#include <string>
#include <string_view>

namespace Tessary::Server {

// The few cryptographic operations of the server, all on libsodium (which
// must be initialised once with Crypto::initialise before any other call).
namespace Crypto {

// Initialises libsodium; false when the system offers no usable generator.
bool initialise();

// Unpadded base64url (RFC 4648 §5) of `bytes`.
std::string base64url(std::string_view bytes);
// `count` bytes from the system's secure generator, as unpadded base64url
// (32 bytes give 43 characters).
std::string randomToken(size_t count = 32);
// The 32-byte SHA-256 digest of `data`.
std::string sha256(std::string_view data);
// Lower-case hexadecimal SHA-256, the stored form of tokens and codes.
std::string sha256Hex(std::string_view data);
// The PKCE S256 challenge of a verifier: base64url(SHA-256(verifier)).
std::string challengeOf(std::string_view verifier);
// HMAC-SHA-256 of `message` under `key`, as unpadded base64url (43 characters).
std::string hmac(std::string_view key, std::string_view message);
// A one-time code for people to type: 12 characters of an alphabet without
// look-alikes, in groups of four ("k7m2-q9xr-4tbw").
std::string setupCode();
// The code as typed, in the form setupCode() gives (case, blanks and dashes ignored).
std::string normalisedSetupCode(std::string_view typed);
// Comparison whose time depends only on the lengths.
bool equalConstantTime(std::string_view a, std::string_view b);

// Argon2id hash in libsodium's self-describing string form.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string &hash, std::string_view password);

} // namespace Crypto

} // namespace Tessary::Server
