/*
 * Makes a throwaway key and self-signed certificate with OpenSSL, hands them to Qt as PEM text,
 * and can make Qt's default TLS configuration accept such a certificate for a scope. OpenSSL
 * objects are held by owning pointers, so a failed check, which throws, frees what was built so
 * far.
 */
#include "tests/support/test_https_certificate.h"

#include <QHostAddress>
#include <QSslConfiguration>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace lockwren::testing {

namespace {

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The memory belongs to the BIO, so the returned array must copy it before the BIO is freed at the
// end of the function.
QByteArray pemOf(const std::function<int(BIO*)>& write)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && write(bio.get()) == 1, "PEM write");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<int>(size));
}

void addExtension(X509* cert, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject, as it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so `ext` still frees its own; -1 appends it at the end.
    check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

} // namespace

TestTlsIdentity makeSelfSignedIdentity(const QStringList& names)
{
    PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");

    X509Ptr cert(X509_new());
    check(cert != nullptr, "X509_new");
    // Versions count from zero in the encoding: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    // The mask keeps 31 bits, so the serial number is not negative even where long has 32 bits.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()),
                     static_cast<long>(std::random_device{}() & 0x7fffffff));
    // Valid from an hour ago, which tolerates a slightly different clock, until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    const QByteArray commonName = names.isEmpty() ? QByteArray("loopback") : names.front().toUtf8();
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0);
    // An issuer equal to the subject marks the certificate as self-signed.
    X509_set_issuer_name(cert.get(), subject);

    std::string alternativeNames;
    for (const auto& name : names) {
        if (!alternativeNames.empty()) alternativeNames += ",";
        alternativeNames += (QHostAddress(name).isNull() ? "DNS:" : "IP:") + name.toStdString();
    }
    // Marked as an authority because the same certificate is also added as the trusted root.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    if (!alternativeNames.empty()) addExtension(cert.get(), NID_subject_alt_name, alternativeNames);
    // Signed last: the signature covers the fields and extensions set above.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    TestTlsIdentity identity;
    identity.certificate =
        QSslCertificate(pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); }));
    identity.key =
        QSslKey(pemOf([&](BIO* bio) {
                    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
                }),
                QSsl::Ec);
    check(!identity.certificate.isNull() && !identity.key.isNull(), "Qt could not read the PEM");
    return identity;
}

struct ScopedTrustedCertificate::Saved {
    QSslConfiguration previous;
};

ScopedTrustedCertificate::ScopedTrustedCertificate(const QSslCertificate& certificate)
    : saved_(new Saved{QSslConfiguration::defaultConfiguration()})
{
    // Starts from a copy of the previous configuration, so the authorities already there stay
    // accepted.
    QSslConfiguration trusting = saved_->previous;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

ScopedTrustedCertificate::~ScopedTrustedCertificate()
{
    // Puts back the whole saved configuration, so nested scopes must end in reverse order, and
    // changes made to the default meanwhile are lost.
    QSslConfiguration::setDefaultConfiguration(saved_->previous);
    delete saved_;
}

} // namespace lockwren::testing
