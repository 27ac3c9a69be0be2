/*
 * Creates a P-256 key and a self-signed X.509 server certificate with OpenSSL and writes them, key
 * first, as one PEM file. ThisMachine fills a CertificateRequest from the host name and loopback
 * addresses; MakeSelfSignedCertificate builds the certificate from it, refuses an existing path,
 * and writes through ReplacementFile so the file appears only whole.
 */
#include "view/tls/Certificate.h"

#include "common/FileSystem.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace quorvel::view {

namespace {

// Lets unique_ptr free OpenSSL objects with their own free function.
template <typename T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Issuer and subject are both this certificate, as it is self-signed; X509_add_ext stores a copy,
// so the made extension is freed either way.
bool addExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

} // namespace

CertificateRequest ThisMachine() {
    CertificateRequest r;
    std::array<char, 256> host{};
    if (::gethostname(host.data(), host.size() - 1) == 0 && host[0] != '\0') {
        r.commonName = host.data();
        r.dnsNames.push_back(host.data());
    } else {
        r.commonName = "localhost";
    }
    r.dnsNames.emplace_back("localhost");
    r.ipAddresses = {"127.0.0.1", "::1"};
    return r;
}

bool MakeSelfSignedCertificate(const std::filesystem::path& pemFile,
                               const CertificateRequest& request, std::string& error) {
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        error = "the key cannot be made";
        return false;
    }
    Cert cert(X509_new());
    std::array<unsigned char, 16> serial{};
    if (!cert || RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1) {
        error = "the certificate cannot be made";
        return false;
    }
    // Clearing the top bit keeps the 16 random bytes a positive integer.
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
    const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_NAME* name = X509_get_subject_name(cert.get());
    std::string san;
    for (const std::string& d : request.dnsNames)
        san += (san.empty() ? "DNS:" : ",DNS:") + d;
    for (const std::string& ip : request.ipAddresses)
        san += (san.empty() ? "IP:" : ",IP:") + ip;
    const auto* cn = reinterpret_cast<const unsigned char*>(request.commonName.c_str());
    const auto* org = reinterpret_cast<const unsigned char*>("Quorvel chamber view");
    // Version value 2 is X.509 v3, which the extensions need; notBefore is an hour back so a
    // client whose clock runs slightly behind still accepts it; 3650 days give 315,360,000 s. The
    // chain stops at the first failing step.
    const bool ok = serialSet && X509_set_version(cert.get(), 2) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) &&
                    X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                                    static_cast<long>(request.validDays) * 24 * 3600) &&
                    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, org, -1, -1, 0) == 1 &&
                    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0) == 1 &&
                    X509_set_issuer_name(cert.get(), name) == 1 &&
                    X509_set_pubkey(cert.get(), key.get()) == 1 &&
                    addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
                    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature") &&
                    addExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
                    (san.empty() || addExtension(cert.get(), NID_subject_alt_name, san)) &&
                    X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!ok) {
        error = "the certificate cannot be made";
        return false;
    }
    // Made whole beside its place and renamed there, so a power loss leaves the old state or the
    // whole file, never a torn one that a later run would keep. Owner and group only; an existing
    // file (the hospital's own certificate, say) stays as it is.
    std::error_code ec;
    // symlink_status makes a path that is a link, even a dangling one, count as existing and be
    // refused.
    if (std::filesystem::exists(std::filesystem::symlink_status(pemFile, ec))) {
        error = pemFile.string() + " already exists";
        return false;
    }
    // Key then certificate are encoded into memory; data points into the BIO and stays valid while
    // out lives.
    Bio out(BIO_new(BIO_s_mem()));
    const bool written = out &&
                         PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0,
                                                  nullptr, nullptr) == 1 &&
                         PEM_write_bio_X509(out.get(), cert.get()) == 1;
    char* data = nullptr;
    const long size = written ? BIO_get_mem_data(out.get(), &data) : 0;
    auto file = ReplacementFile::create(pemFile.string(), &error);
    if (!file)
        return false;
    // Mode 0640 is set on the new file before any byte of the key is written.
    if (!written || size <= 0 || ::fchmod(file->fd(), 0640) != 0 ||
        !file->write(std::string_view(data, static_cast<std::size_t>(size))) || !file->commit()) {
        error = "cannot write " + pemFile.string();
        return false;
    }
    return true;
}

} // namespace quorvel::view
