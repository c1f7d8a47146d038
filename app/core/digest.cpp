/*
 * Computes MD5, SHA-1 and SHA-256 digests through OpenSSL's EVP interface and writes them as
 * lower-case hex. The one-shot functions share hex_digest, while Sha256 keeps one EVP context open
 * across update calls until its hex_digest finalises it once. An OpenSSL failure becomes
 * runtime_error, and use after finalising becomes logic_error.
 */
#include "core/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace vornel::core {
namespace {

std::string to_hex(const unsigned char* digest, unsigned int length) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first, so the byte 0x3a becomes "3a".
        out.push_back(HEX[digest[i] >> 4]);
        out.push_back(HEX[digest[i] & 0x0F]);
    }
    return out;
}

std::string hex_digest(const EVP_MD* md, std::string_view bytes) {
    // The unique_ptr frees the context on every path, the throw below included.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A null context stops the chain before any EVP call receives it.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        throw std::runtime_error("message digest failed");
    return to_hex(digest, length);
}

}  // namespace

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    // Set once the digest is finalised, after which update and hex_digest refuse further use of
    // the context.
    bool done = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("message digest failed");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (state_->done) throw std::logic_error("the digest was already read");
    if (EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("message digest failed");
}

std::string Sha256::hex_digest() {
    if (state_->done) throw std::logic_error("the digest was already read");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) != 1)
        throw std::runtime_error("message digest failed");
    state_->done = true;
    return to_hex(digest, length);
}

std::string md5_hex(std::string_view bytes) {
    return hex_digest(EVP_md5(), bytes);
}
std::string sha1_hex(std::string_view bytes) {
    return hex_digest(EVP_sha1(), bytes);
}
std::string sha256_hex(std::string_view bytes) {
    return hex_digest(EVP_sha256(), bytes);
}

bool constant_time_equals(std::string_view a, std::string_view b) {
    // Runs over the presented text whatever its length, so a wrong length takes as long as a
    // wrong byte.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Past the end of b, each byte of a is compared with 0. With a="abc" and b="ab", the loop
        // still runs three times and difference is already 1 from the length test.
        const unsigned char expected = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ expected);
    }
    return difference == 0;
}

}  // namespace vornel::core
