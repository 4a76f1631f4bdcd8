#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

namespace lockwren::testing {

// A certificate and its private key, made on the fly for a loopback HTTPS server.
struct TestTlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// A fresh self-signed certificate (P-256 key, valid from an hour ago for a day) whose subject
// alternative names are `names`: IP addresses ("127.0.0.1") or DNS names ("localhost").
TestTlsIdentity makeSelfSignedIdentity(const QStringList& names = {QStringLiteral("127.0.0.1")});

// Makes the process's default TLS configuration trust `certificate` (on top of the system's
// authorities) for as long as the object lives; the previous default comes back afterwards.
class ScopedTrustedCertificate {
public:
    explicit ScopedTrustedCertificate(const QSslCertificate& certificate);
    ~ScopedTrustedCertificate();
    ScopedTrustedCertificate(const ScopedTrustedCertificate&) = delete;
    ScopedTrustedCertificate& operator=(const ScopedTrustedCertificate&) = delete;

private:
    struct Saved;
    Saved* saved_;
};

} // namespace lockwren::testing
