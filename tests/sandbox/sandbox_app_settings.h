#pragma once

// What only the sandbox build of the application reads: the address of the sandbox's personal
// server and the certificate its servers present. The shipped program has neither: its servers
// are settings of its build.

#include <QProcessEnvironment>
#include <QSslCertificate>

#include <string>

namespace lockwren::sandbox {

struct SandboxSettings {
    std::string personalServerOrigin;
    QSslCertificate certificate;
};

// From LOCKWREN_SANDBOX_PERSONAL_SERVER (an https origin on the loopback interface) and
// LOCKWREN_SANDBOX_CERTIFICATE (the path of one PEM certificate). std::invalid_argument names what
// is missing or wrong.
SandboxSettings readSandboxSettings(const QProcessEnvironment& environment);

// The process's default TLS configuration trusts `certificate` as well as the system's authorities.
void trustSandboxCertificate(const QSslCertificate& certificate);

} // namespace lockwren::sandbox
