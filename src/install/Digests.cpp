// SHA-256 through libcrypto's digest interface.
#include "Digests.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace install {

// Feeds bytes to a libcrypto digest context and returns the 32-byte SHA-256, or turns bytes into
// lowercase hex text. The constructor starts a hash or throws, Add feeds it piece by piece, and
// Finish closes it and starts the next.
struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::Add(const uint8_t* bytes, size_t size)
{
    if (size)
        EVP_DigestUpdate(m_state->context, bytes, size);
}

Digest Sha256::Finish()
{
    Digest digest {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest.data(), &length);
    // Starts over at once, since the context takes no more bytes after the final call.
    EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr);
    return digest;
}

Digest Sha256Of(const uint8_t* bytes, size_t size)
{
    Sha256 sha;
    sha.Add(bytes, size);
    return sha.Finish();
}

std::string HexOf(const uint8_t* bytes, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first: 0xa7 becomes "a7".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

} // namespace install
