/*
 * Reads the sandbox's server origin and certificate from the environment and refuses anything but
 * an https loopback origin and a single PEM certificate. Reading changes no global state; trusting
 * the certificate is a separate call, which must come before the connections that rely on it are
 * created.
 */
#include "tests/sandbox/sandbox_app_settings.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QUrl>

#include <stdexcept>

namespace lockwren::sandbox {

namespace {

// Returns the origin without its path, so a lone trailing slash is accepted and dropped. Without
// an explicit port, url.port() is -1 and the text is refused.
std::string loopbackOrigin(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QHostAddress host(url.host());
    // QHostAddress parses literal addresses and resolves no names, so "localhost" needs its own
    // comparison.
    const bool loopback = host.isLoopback() || url.host() == QLatin1String("localhost");
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !loopback || url.port() <= 0 ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty())
        throw std::invalid_argument(
            "LOCKWREN_SANDBOX_PERSONAL_SERVER must be an https origin on the loopback interface with a port");
    return url.toString(QUrl::RemovePath).toStdString();
}

} // namespace

SandboxSettings readSandboxSettings(const QProcessEnvironment& environment)
{
    const QString origin = environment.value(QStringLiteral("LOCKWREN_SANDBOX_PERSONAL_SERVER"));
    const QString path = environment.value(QStringLiteral("LOCKWREN_SANDBOX_CERTIFICATE"));
    if (origin.isEmpty() || path.isEmpty())
        throw std::invalid_argument("the sandbox build needs LOCKWREN_SANDBOX_PERSONAL_SERVER and "
                                    "LOCKWREN_SANDBOX_CERTIFICATE (run scripts/sandbox)");
    SandboxSettings settings;
    settings.personalServerOrigin = loopbackOrigin(origin);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::invalid_argument("LOCKWREN_SANDBOX_CERTIFICATE cannot be read");
    // Reads at most 64 KiB. fromData returns each certificate it finds, so a bundle of two is
    // refused below just like a file with none.
    const auto certificates = QSslCertificate::fromData(file.read(64 * 1024), QSsl::Pem);
    if (certificates.size() != 1 || certificates.front().isNull())
        throw std::invalid_argument("LOCKWREN_SANDBOX_CERTIFICATE must hold one PEM certificate");
    settings.certificate = certificates.front();
    return settings;
}

void trustSandboxCertificate(const QSslCertificate& certificate)
{
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

} // namespace lockwren::sandbox
