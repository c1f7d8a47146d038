// A certificate authority made at test time with OpenSSL's library, and a server certificate
// it signed for 127.0.0.1 and localhost, all in a private folder. Clients under test get the
// CA file and keep certificate checks on; a second instance is a different, untrusted CA.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>

namespace vornel::test {

class TestCertificateAuthority {
  public:
    TestCertificateAuthority();  // throws std::runtime_error when OpenSSL fails

    const std::filesystem::path& ca_file() const { return ca_file_; }      // PEM, the CA
    const std::filesystem::path& cert_file() const { return cert_file_; }  // PEM, the server
    const std::filesystem::path& key_file() const { return key_file_; }    // PEM, its key

  private:
    TempDir dir_;
    std::filesystem::path ca_file_;
    std::filesystem::path cert_file_;
    std::filesystem::path key_file_;
};

}  // namespace vornel::test
