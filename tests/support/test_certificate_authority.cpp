/*
 * Builds a two-level chain in memory, a self-signed P-256 CA and a server certificate it signs,
 * then writes both certificates and the server's key as PEM files into the instance's temporary
 * folder. The helpers free OpenSSL objects through unique_ptr deleters and turn each checked
 * OpenSSL failure into std::runtime_error.
 */
#include "support/test_certificate_authority.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace vornel::test {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

Key make_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both set because keyid:always on the server certificate reads the
    // issuer's subject key identifier; for the CA, both are the certificate itself.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
    X509_EXTENSION_free(ext);
}

Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
               bool is_ca) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // Version field 2 means an X.509 v3 certificate, which extensions need.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the 16-byte serial a positive ASN.1 integer.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Validity runs from an hour ago to seven days ahead, so a small clock difference between
    // creation and use does not make it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // A null issuer means self-signed: the certificate names itself as issuer and is signed with
    // its own key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (is_ca) {
        // CA:TRUE with keyCertSign lets verifiers accept it as the signer of the server
        // certificate, and the hash identifier gives the server's authority key identifier
        // something to point at.
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
    return cert;
}

template <typename Writer>
void write_pem(const std::filesystem::path& path, Writer writer) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "opening a PEM file");
    const bool ok = writer(file);
    // The file is closed before the result is checked, so a failed write does not leak the handle.
    std::fclose(file);
    check(ok, "writing a PEM file");
}

}  // namespace

// dir_ is declared first, so it exists before the three paths are made from it.
TestCertificateAuthority::TestCertificateAuthority()
    : dir_("test-ca"),
      ca_file_(dir_ / "ca.pem"),
      cert_file_(dir_ / "server.pem"),
      key_file_(dir_ / "server.key") {
    const Key ca_key = make_key();
    const Cert ca = make_cert(ca_key.get(), "Vornel Test CA", nullptr, nullptr, true);
    const Key server_key = make_key();
    const Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
    write_pem(ca_file_, [&](std::FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
    write_pem(cert_file_, [&](std::FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
    // Null cipher and password: the key is written unencrypted, so the server can load it without
    // a prompt.
    write_pem(key_file_, [&](std::FILE* f) {
        return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
               1;
    });
}

}  // namespace vornel::test
