/*
 * Wraps libsodium so that callers pass and receive standard strings, with raw bytes kept only in
 * sha256's result. Random tokens, PKCE challenges and HMACs all leave through base64url, while
 * sha256 feeds the hex form, the challenge and the comparison. The functions share no state of
 * their own, but libsodium has to be initialised first.
 */
#include "server/Crypto.h"

#include <sodium.h>

#include <cctype>
#include <stdexcept>
#include <vector>

namespace Tessary::Server::Crypto {

// sodium_init gives 0 the first time and 1 when already done, so repeated calls also succeed.
bool initialise() { return sodium_init() >= 0; }

std::string base64url(std::string_view bytes)
{
    // The length counts the terminating NUL: 32 bytes give 44, and 43 remain after the resize.
    const size_t length = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string out(length, '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(length - 1); // the terminating NUL
    return out;
}

std::string randomToken(size_t count)
{
    std::string bytes(count, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    const std::string token = base64url(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return token;
}

std::string sha256(std::string_view data)
{
    std::string digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(digest.data()),
                       reinterpret_cast<const unsigned char *>(data.data()), data.size());
    return digest;
}

std::string sha256Hex(std::string_view data)
{
    const std::string digest = sha256(data);
    // One extra place for the NUL that sodium_bin2hex writes: 65 for a 32-byte digest, popped back
    // to 64.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char *>(digest.data()), digest.size());
    hex.pop_back();
    return hex;
}

std::string challengeOf(std::string_view verifier) { return base64url(sha256(verifier)); }

std::string hmac(std::string_view key, std::string_view message)
{
    std::string digest(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_state state;
    // The multi-part form accepts a key of any length; the one-shot call would read exactly 32
    // bytes.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(message.data()), message.size());
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(digest.data()));
    return base64url(digest);
}

namespace {
constexpr std::string_view codeAlphabet = "23456789abcdefghjkmnpqrstuvwxyz"; // no 0/o, 1/l/i
} // namespace

std::string setupCode()
{
    std::string code;
    for (int i = 0; i < 12; ++i) {
        if (i > 0 && i % 4 == 0)
            code += '-';
        // randombytes_uniform picks each character without the bias of a plain modulo.
        code += codeAlphabet[randombytes_uniform(uint32_t(codeAlphabet.size()))];
    }
    return code;
}

// Strips separators, then regroups: "K7M2 q9xr4tbw" becomes "k7m2-q9xr-4tbw". Length and alphabet
// are not checked, so the result must still be compared with the real code.
std::string normalisedSetupCode(std::string_view typed)
{
    std::string letters;
    for (const char c : typed)
        if (c != '-' && c != ' ' && c != '\t')
            letters += char(std::tolower(static_cast<unsigned char>(c)));
    std::string code;
    for (size_t i = 0; i < letters.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            code += '-';
        code += letters[i];
    }
    return code;
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    // Compare digests so that the time does not even depend on where the
    // inputs differ in length.
    const std::string da = sha256(a), db = sha256(b);
    return sodium_memcmp(da.data(), db.data(), da.size()) == 0 && a.size() == b.size();
}

std::string hashPassword(std::string_view password)
{
    // The string carries its random salt and cost settings, so hashing one password twice gives
    // different results.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while hashing the password");
    return hash;
}

bool verifyPassword(const std::string &hash, std::string_view password)
{
    // Costs are read from `hash`, so hashes made under other limits still verify; a malformed one
    // gives false.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

} // namespace Tessary::Server::Crypto
