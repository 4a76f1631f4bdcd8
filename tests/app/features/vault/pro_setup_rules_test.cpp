#include "app/features/vault_list/pro_setup_rules.h"
#include "core/exceptions/core_exceptions.h"
#include "tests/app/qstring_print.h"

#include <gtest/gtest.h>

#include <memory>

namespace lockwren::testing::pro_setup_rules_test {
namespace {

using app::proSetupAddress;

class ProSetupRules : public ::testing::Test {
protected:
    std::unique_ptr<AppLocalizations> l10n = makeAppLocalizations(Language::en);
};

// The address is taken out of a set-up link first, then only https with a host may be contacted:
// whatever another scheme, a scheme merely containing "http", or a link to elsewhere holds.
TEST_F(ProSetupRules, OnlyAnHttpsAddressWithAHostIsEverContacted)
{
    struct Case {
        const char* text;
        const char* server; // the address contacted; null: the field's error
        const char* error;
    };
    const char* invalid = "Invalid url";
    const Case cases[] = {
        {"", nullptr, "This field is required"},
        {"https://pro.corp.test", "https://pro.corp.test", nullptr},
        {"  https://pro.corp.test:8443/base  ", "https://pro.corp.test:8443/base", nullptr},
        {"HTTPS://pro.corp.test", "HTTPS://pro.corp.test", nullptr},
        // The app's, the web site's and the web application's set-up links give their decoded address.
        {"lockwren://pro-setup?url=https%3A%2F%2Fpro.corp.test", "https://pro.corp.test", nullptr},
        {"https://lockwren.com/pro-setup?url=https%3A%2F%2Fpro.corp.test%2Fapi", "https://pro.corp.test/api",
         nullptr},
        {"https://www.lockwren.com/pro-setup?url=%20https%3A%2F%2Fpro.corp.test%20", "https://pro.corp.test",
         nullptr},
        {"https://app.lockwren.com/pro-setup?url=https%3A%2F%2Fpro.corp.test%2Fapi",
         "https://pro.corp.test/api", nullptr},
        // A link that carries something else than an https address with a host.
        {"lockwren://pro-setup?url=http%3A%2F%2Fpro.corp.test", nullptr, invalid},
        {"lockwren://pro-setup?url=ftp%3A%2F%2Fpro.corp.test", nullptr, invalid},
        {"lockwren://pro-setup?url=https%3A%2F%2F", nullptr, invalid},
        {"lockwren://pro-setup", nullptr, invalid},
        // Plain http, a scheme that only contains "http", other schemes, no host, no address.
        {"http://pro.corp.test", nullptr, invalid},
        {"http://127.0.0.1:8443", nullptr, invalid},
        {"xhttp://pro.corp.test", nullptr, invalid},
        {"httpx://pro.corp.test", nullptr, invalid},
        {"ftp://pro.corp.test", nullptr, invalid},
        {"file:///etc/passwd", nullptr, invalid},
        {"https://", nullptr, invalid},
        {"https:///path", nullptr, invalid},
        {"pro.corp.test", nullptr, invalid},
        {"   ", nullptr, invalid},
        {"https://pro corp.test", nullptr, invalid},
        {"https://pro.corp.test:99999", nullptr, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = proSetupAddress(QString::fromUtf8(c.text), *l10n);
        if (c.server) {
            EXPECT_EQ(address, (app::ProSetupAddress{QString::fromUtf8(c.server), std::nullopt}));
        } else {
            EXPECT_EQ(address, (app::ProSetupAddress{QString(), QString::fromUtf8(c.error)}));
        }
    }
}

TEST_F(ProSetupRules, TheEmailFieldNeedsAnAddress)
{
    struct Case {
        const char* text;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {"", "This field is required"},
        {"alice@example.org", nullptr},
        {"a.b+c@mail.corp-1.example", nullptr},
        {"alice", "Invalid email"},
        {"alice@", "Invalid email"},
        {"@example.org", "Invalid email"},
        {"alice@localhost", "Invalid email"},
        {"ALICE@EXAMPLE.ORG", "Invalid email"}, // the pattern is lower-case only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto error = app::proEmailError(QString::fromUtf8(c.text), *l10n);
        if (c.error)
            EXPECT_EQ(error, QString::fromUtf8(c.error));
        else
            EXPECT_EQ(error, std::nullopt);
    }
}

// A refused reset code is told with the refusal's own message in the interface's language; a
// failure without a message still says something.
TEST_F(ProSetupRules, AResetCodeRefusalNamesItsReason)
{
    const auto french = makeAppLocalizations(Language::fr);
    EXPECT_EQ(app::resetTokenFailureText(QStringLiteral("Wrong code."), *l10n),
              QStringLiteral("Cannot verify reset token : Wrong code."));
    EXPECT_EQ(app::resetTokenFailureText(QString(), *l10n),
              QStringLiteral("Cannot verify reset token : Unknown error"));
    EXPECT_EQ(app::resetTokenFailureText(QString(), *french),
              QStringLiteral("Impossible de vérifier le jeton de réinitialisation : Erreur inconnue"));
}

TEST_F(ProSetupRules, OnlyAFailedBackupRegistrationMeansTheProcedureIsOff)
{
    const std::shared_ptr<const LockWrenCoreException> backup =
        std::make_shared<PasswordBackupFailedException>();
    const std::shared_ptr<const LockWrenCoreException> other =
        std::make_shared<ServerInternalErrorException>();
    EXPECT_FALSE(app::backupRegistrationFailed({}));
    EXPECT_FALSE(app::backupRegistrationFailed({other}));
    EXPECT_TRUE(app::backupRegistrationFailed({other, backup}));
}

} // namespace
} // namespace lockwren::testing::pro_setup_rules_test
