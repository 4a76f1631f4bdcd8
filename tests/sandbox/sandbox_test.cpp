/*
 * Starts the sandbox server program as a child process, talks to it over HTTPS and reads its
 * output, then checks which environment values the app's sandbox settings accept. The fixture
 * passes a temporary folder to the program and learns the server addresses and the certificate
 * from files that appear there. Its test uses both to post requests and then looks for matching
 * lines in the printed output. The two remaining tests do without the fixture: one expects the
 * program to exit by itself, the other calls the settings reader in this process.
 */
#include "tests/sandbox/sandbox_app_settings.h"
#include "tests/support/event_loop.h"
#include "tests/support/test_https_certificate.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace lockwren::sandbox_tests {

using lockwren::testing::processEventsUntil;

// The sandbox's server program, started on a private folder with one professional user.
class SandboxServersTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still call TearDown, so a
    // program that started without writing its files is stopped too.
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        servers_.setProgram(QStringLiteral(LOCKWREN_SANDBOX_SERVERS));
        servers_.setArguments(
            {folder_.path(), QStringLiteral("--pro-user"), QStringLiteral("ann@example.test:pw")});
        servers_.start();
        ASSERT_TRUE(processEventsUntil([&] {
            return QFile::exists(folder_.filePath(QStringLiteral("servers.env")));
        })) << servers_.readAllStandardError().toStdString();
        QFile env(folder_.filePath(QStringLiteral("servers.env")));
        ASSERT_TRUE(env.open(QIODevice::ReadOnly));
        for (const QByteArray& line : env.readAll().split('\n')) {
            // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
            // Blank lines give -1 and lines without a name give 0, and both are skipped.
            const auto equals = line.indexOf('=');
            if (equals > 0)
                addresses_[line.left(equals).toStdString()] = QString::fromUtf8(line.mid(equals + 1));
        }
        // Opened with no wait of its own, so the program must have written the certificate by the
        // time servers.env appears.
        QFile pem(folder_.filePath(QStringLiteral("certificate.pem")));
        ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
        certificate_ = QSslCertificate(pem.readAll(), QSsl::Pem);
    }

    void TearDown() override
    {
        servers_.kill();
        servers_.waitForFinished();
    }

    // Status of a POST of `body` to `url`, trusting only `trusted`; -1 when no answer came (TLS refused).
    // A manager of its own each time: a connection kept from an earlier request is not checked again.
    static int post(const QString& url, const QByteArray& body, const QSslCertificate& trusted)
    {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(url)};
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities instead of adding to them, so the machine's own
        // certificate store cannot make a handshake succeed.
        tls.setCaCertificates({trusted});
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Declared after the manager so that it is destroyed first; the manager is the reply's
        // parent and would otherwise delete it as well.
        std::unique_ptr<QNetworkReply> reply(network.post(request, body));
        EXPECT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
        // An HTTP status such as 401 also sets an error on the reply, so the error alone does not
        // mean silence. Only an error without any status gives -1.
        if (reply->error() != QNetworkReply::NoError &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull())
            return -1;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // Waits until the server program printed `text`.
    bool printed(const QByteArray& text)
    {
        // Each read takes the bytes out of the process, so they are gathered in output_. Text that
        // came in pieces, or before this call, is still found.
        return processEventsUntil([&] {
            output_ += servers_.readAllStandardOutput();
            return output_.contains(text);
        });
    }

    // Declared before the process so that it is destroyed after it: the folder is removed once the
    // program is gone.
    QTemporaryDir folder_;
    QProcess servers_;
    std::map<std::string, QString> addresses_;
    QSslCertificate certificate_;
    QByteArray output_;
};

TEST_F(SandboxServersTest, TheThreeServersAnswerOverTlsWithTheCertificateWrittenAtStart)
{
    ASSERT_FALSE(certificate_.isNull());
    // A name missing from servers.env reads as an empty string here and fails the prefix check
    // below.
    const QString personal = addresses_["LOCKWREN_SANDBOX_PERSONAL_SERVER"];
    const QString pro = addresses_["LOCKWREN_SANDBOX_PRO_SERVER"];
    const QString partner = addresses_["LOCKWREN_SANDBOX_PARTNER_SERVER"];
    for (const QString& address : {personal, pro, partner})
        EXPECT_TRUE(address.startsWith(QLatin1String("https://127.0.0.1:"))) << address.toStdString();

    EXPECT_EQ(post(personal + "/api2/get-app-versions", R"({"appVersion":"6.0.0"})", certificate_), 200);
    EXPECT_EQ(post(pro + "/api2/bank-config", "{}", certificate_), 200);
    // The 401 also shows that the handshake passed, since a refused certificate would give -1.
    EXPECT_EQ(post(partner + "/connect", R"({"userId":"nobody","password":"x"})", certificate_), 401);
    // Another certificate is not trusted: the servers present the one written.
    const auto stranger = lockwren::testing::makeSelfSignedIdentity().certificate;
    EXPECT_EQ(post(personal + "/api2/get-app-versions", R"({"appVersion":"6.0.0"})", stranger), -1);
    EXPECT_TRUE(printed("personal POST /api2/get-app-versions 200"));
    // The professional server knows the user given and prints the code it mails.
    EXPECT_EQ(post(pro + "/api2/request-device-access", R"({"userEmail":"ann@example.test","deviceId":"d1"})",
                   certificate_),
              200);
    EXPECT_TRUE(printed("pro server mails ann@example.test the validation code "));
}

TEST(SandboxServersArgumentsTest, AFolderOthersMayReadIsRefused)
{
    // The owner keeps full rights, so the folder can still be deleted at the end; only the read
    // and enter rights for others should cause the refusal.
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
    QProcess servers;
    servers.start(QStringLiteral(LOCKWREN_SANDBOX_SERVERS), {folder.path()});
    // A program that accepted the folder and went on serving would run into this call's time-out
    // and fail here.
    ASSERT_TRUE(servers.waitForFinished());
    EXPECT_EQ(servers.exitCode(), 2);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("certificate.pem"))));
}

TEST(SandboxAppSettingsTest, OnlyAnHttpsLoopbackOriginAndOneCertificateAreTaken)
{
    QTemporaryDir folder;
    const QString pemPath = folder.filePath(QStringLiteral("certificate.pem"));
    QFile pem(pemPath);
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write(lockwren::testing::makeSelfSignedIdentity().certificate.toPem());
    pem.close();
    const QString emptyPath = folder.filePath(QStringLiteral("empty.pem"));
    QFile empty(emptyPath);
    // Opening for writing creates the file with no bytes in it, a different case from absent.pem,
    // which is never created.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    struct Case {
        const char* origin;
        QString certificate;
        const char* taken; // nullptr: refused
    };
    // The second row shows that a lone trailing slash is accepted and dropped. Each refused row
    // departs from the first in one respect: scheme, host, port, path, or a missing or unusable
    // value.
    const Case cases[] = {
        {"https://127.0.0.1:8443", pemPath, "https://127.0.0.1:8443"},
        {"https://localhost:8443/", pemPath, "https://localhost:8443"},
        {"http://127.0.0.1:8443", pemPath, nullptr},
        {"https://api.example.test:8443", pemPath, nullptr},
        {"https://127.0.0.1", pemPath, nullptr},
        {"https://127.0.0.1:8443/api", pemPath, nullptr},
        {"", pemPath, nullptr},
        {"https://127.0.0.1:8443", QString(), nullptr},
        {"https://127.0.0.1:8443", emptyPath, nullptr},
        {"https://127.0.0.1:8443", folder.filePath(QStringLiteral("absent.pem")), nullptr},
    };
    for (const Case& c : cases) {
        // Starts empty, so variables set on the test machine play no part. An empty origin or
        // certificate in a row leaves its variable unset rather than set to an empty text.
        QProcessEnvironment environment;
        if (*c.origin)
            environment.insert(QStringLiteral("LOCKWREN_SANDBOX_PERSONAL_SERVER"),
                               QString::fromLatin1(c.origin));
        if (!c.certificate.isEmpty())
            environment.insert(QStringLiteral("LOCKWREN_SANDBOX_CERTIFICATE"), c.certificate);
        SCOPED_TRACE(std::string(c.origin) + " " + c.certificate.toStdString());
        if (c.taken) {
            const auto settings = sandbox::readSandboxSettings(environment);
            EXPECT_EQ(settings.personalServerOrigin, c.taken);
            EXPECT_FALSE(settings.certificate.isNull());
        } else {
            EXPECT_THROW(sandbox::readSandboxSettings(environment), std::invalid_argument);
        }
    }
}

} // namespace lockwren::sandbox_tests
