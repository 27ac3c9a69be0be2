// The browser view's TLS certificate for a chamber: a new P-256 key and a self-signed
// certificate for the machine's names, written as one PEM file (key, then certificate) readable
// by its owner and group only. A hospital replaces the file with its own key and certificate.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::view {

struct CertificateRequest {
    std::string commonName;
    // DNS names and IP addresses for the subject alternative names.
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    int validDays = 3650;
};

// False with the reason when the key or certificate cannot be made or the file written. An
// existing file is never replaced.
bool MakeSelfSignedCertificate(const std::filesystem::path& pemFile,
                               const CertificateRequest& request, std::string& error);

// The request for this machine: its host name, "localhost" and the loopback addresses.
CertificateRequest ThisMachine();

} // namespace quorvel::view
