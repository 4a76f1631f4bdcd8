/*
 * Builds the surroundings in which a migration can be run, stopped and run again. MigrationWorld
 * joins a fake server, an installation directory and the old and new vault lists, which work on
 * the same files. A test usually makes data with content(), stores it with writeVault(), gets a
 * vault from opened() and migrates it into target(); journal() and v5Entry() then show what the
 * run left behind. restart() imitates a new start of the application between two runs.
 */
#pragma once

// A device with a previous-version personal vault on it, its vault list, the previous version's
// list and the personal server that knows the vault and one of its contacts.

#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/migrations/from_v5_to_v6/perso_migration_journal.h"
#include "core/migrations/from_v5_to_v6/perso_vault_v5.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/v5_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>
#include <string>

namespace lockwren::testing::migration_support {

// opened() authenticates with this password, so a vault meant for it must be written with the same
// one.
inline constexpr const char* kPassword = "Old-Vault-Pwd";

// One device with previous-version files, its vault list and the personal server.
struct MigrationWorld {
    MigrationWorld()
    {
        LockwrenCorePlatform::setInstance(platform);
        runTask(list.fetchVaultList());
        v5.useSources({.files = installation.persistence->files});
        contactVaultId = runTask(installation.api->getVaultSyncID("contact-own-code"));
        // The identifiers must equal those content() gives to the contact Bob, or the server would
        // not recognise him during the migration.
        server.state().registerV5Contact("contact-sync", "contact-code", contactVaultId);
    }
    // Members are destroyed after this body, so the vaults are locked and running synchronisations
    // awaited while the server and files still exist.
    ~MigrationWorld()
    {
        runTask(list.lockAll());
        processEventsUntil([] { return !synchronizationState().value().isSyncing(); });
    }

    // The previous version's content: a card, an IBAN, a folder, an account in it with two
    // addresses, a code, a device, a contact holding a password backup; with `keepsIdentity`
    // the synchronisation identity the server knows.
    Json content(bool keepsIdentity, int extraAccounts = 0)
    {
        // The 64 bytes run from 0 to 189 in steps of 3 and are all different, so a key cut at the
        // wrong place would not match.
        std::string secret(64, '\0');
        for (std::size_t i = 0; i < secret.size(); ++i)
            secret[i] = static_cast<char>(i * 3);
        Json data = parseJson(R"({
          "bankCards": [{"id": "1", "value": {"cardTitle": "Visa", "number": "4970101122334455",
                         "nameOnCard": "Ann Doe", "expiryDate": "12 / 27", "securityCode": "123"}}],
          "ibans": [{"id": "1", "value": {"title": "Main", "IBAN": "FR7630006000011234567890189",
                     "BIC": "AGRIFRPP", "holderName": "Ann Doe"}}],
          "categories": [{"id": "1", "value": "Bank"}],
          "accounts": [{"id": "1", "value": {"displayedName": "Mail", "url": "mail.test,webmail.test",
                        "login": "ann", "password": "s3cret", "categoryId": "1"}}],
          "singleCodes": [{"id": "1", "value": {"displayedName": "Door", "code": "1234"}}],
          "devices": [{"id": 1, "value": {"name": "Old PC", "appVersion": "5.1"}}],
          "trustedContacts": [{"id": "7", "value": {"name": "Bob", "syncMaterials":
                               {"syncId": "contact-sync", "syncCode": "contact-code"}}}],
          "backups": [{"id": "b1", "value": {"type": "MY_PASSWORD", "contactId": "7"}},
                      {"id": "b2", "value": {"type": "MY_PASSWORD", "contactId": "7"}},
                      {"id": "b3", "value": {"type": "CONTACT_DATA", "contactId": "7"}}]
        })");
        data["trustedContacts"][0]["value"]["syncMaterials"]["syncSecretKey"] = base64Encode(secret);
        // Ids start at 100 to stay clear of the account "1" above; the first extra one is "100",
        // with "Site 0" and "site0.test".
        for (int i = 0; i < extraAccounts; ++i)
            data["accounts"].push_back(Json{{"id", std::to_string(100 + i)},
                                            {"value", Json{{"displayedName", "Site " + std::to_string(i)},
                                                           {"url", "site" + std::to_string(i) + ".test"},
                                                           {"login", "user" + std::to_string(i)},
                                                           {"password", "pw-" + std::to_string(i)}}}});
        // This branch also changes the world: it registers the vault at the server and fills
        // oldSyncId, which tests compare with the migrated vault's identity.
        if (keepsIdentity) {
            oldSyncId = runTask(installation.api->getVaultSyncID("old-code"));
            server.state().registerV5Vault("old-code");
            data["syncMaterials"] = Json{{"syncId", *oldSyncId},
                                         {"syncCode", "old-code"},
                                         {"syncSecretKey", base64Encode(secret)},
                                         {"thisDeviceId", 3},
                                         {"nextId", 120}};
        }
        return data;
    }

    void writeVault(std::int64_t id, const std::string& password, Json data)
    {
        // The user list written here names this vault alone. A test with several vaults has to
        // write the full list afterwards and fetch it again.
        writeV5Users(dir(), Json::array({Json{{"id", id}, {"name", "Home"}}}));
        writeV5Vault(dir(), {.id = id, .password = password, .data = std::move(data)});
        // Reads the list again so that v5, and with it v5Entry(), knows the vault just written.
        runTask(v5.fetchVaultList());
    }

    // Each call makes a new vault object from the files, so a second run starts with nothing
    // remembered from the first.
    std::unique_ptr<PersoVaultV5> opened(std::int64_t id, int deadlineMs = 10'000)
    {
        auto vault = std::make_unique<PersoVaultV5>(PersoVaultPublicDescriptionV5{.id = id, .name = "Home"},
                                                    installation.persistence->files);
        runTask(vault->authenticateWithPasswordV5(kPassword), deadlineMs);
        return vault;
    }

    // No beforeStep is set; a test that wants to fail or interfere at a step sets it on the
    // returned value.
    PersoMigrationTarget target() { return {.vaultList = list, .vaultListV5 = v5}; }
    QString dir() const { return installation.dir.path(); }
    // Reads the file itself, as a later run would find it. A file that cannot be opened gives an
    // empty result, while unreadable text throws.
    std::optional<PersoMigrationJournal> journal(std::int64_t id) const
    {
        QFile file(QDir(dir()).filePath(QString::fromStdString(persoMigrationJournalName(id))));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return decodePersoMigrationJournal(file.readAll().toStdString());
    }
    void writeJournal(std::int64_t id, const PersoMigrationJournal& journal) const
    {
        QFile file(QDir(dir()).filePath(QString::fromStdString(persoMigrationJournalName(id))));
        // Truncating matters when the new text is shorter, since leftovers of the old one would
        // break decoding. A failed ASSERT leaves only this method, and the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const std::string text = encodePersoMigrationJournal(journal);
        ASSERT_EQ(file.write(text.data(), static_cast<qsizetype>(text.size())),
                  static_cast<qint64>(text.size()));
    }
    // The application started again: the list read from its file and a locked orchestrator made for
    // each personal vault it holds.
    void restart()
    {
        // Locking and waiting come before clear(), which destroys the orchestrators a
        // synchronisation may still be using.
        runTask(list.lockAll());
        processEventsUntil([] { return !synchronizationState().value().isSyncing(); });
        list.persoVaultOrchestrators.clear();
        runTask(list.fetchVaultList());
        for (const auto& description : list.rawVaultList().persoVaultList())
            list.persoVaultOrchestrators[static_cast<int>(description.index())] =
                std::make_unique<PersoVaultOrchestrator>(description,
                                                         list.dependencies().persoVaultDependencies());
    }
    const PersoVaultPublicDescriptionV5& v5Entry() const
    {
        // Gives the first entry only, and throws if the list is empty or that entry is not a
        // personal vault.
        return std::get<PersoVaultPublicDescriptionV5>(v5.value().at(0));
    }

    // The order of these members matters: the installation needs the server's origin, and the
    // platform and the list need the installation.
    FakePersonalServer server;
    VaultListInstallation installation{server.origin()};
    PlatformInstanceGuard guard;
    std::shared_ptr<V5FilesPlatform> platform = std::make_shared<V5FilesPlatform>(installation.dir.path());
    VaultListOrchestrator list{installation.dependencies()};
    VaultListV5 v5;
    std::string contactVaultId;
    // Empty until content(true) has been called.
    std::optional<std::string> oldSyncId;
};

} // namespace lockwren::testing::migration_support
