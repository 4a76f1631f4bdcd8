// The migration of a previous-version personal vault into a new personal vault, step by step under
// its journal.

#include "core/api/local_persistors/atomic_file.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/perso_vault/perso_vault_creation.h"
#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/features/trusted_contacts/contact_backup_methods.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"
#include "core/migrations/from_v5_to_v6/perso_vault_v5.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/utils/date_time.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <stdexcept>
#include <utility>

namespace lockwren {

namespace {

using Step = PersoMigrationStep;

template <typename T> const std::vector<std::optional<T>>& slotsOf(const V5List<T>& list)
{
    static const std::vector<std::optional<T>> none;
    return list ? *list : none;
}

// The previous version's elements as events, in two parts around the first publication. Computed
// before anything is made: a vault that cannot be converted is never registered.
struct ConvertedContent {
    std::vector<LockWrenEvent> beforePublication;
    std::vector<LockWrenEvent> afterPublication;
};

ConvertedContent convertContent(const PersoDataV5Json& data)
{
    ConvertedContent content;
    content.beforePublication = v5CardIbanDeviceFolderEvents(data, DateTime::nowLocal());
    content.afterPublication = v5AccountAndCodeEvents(data);
    for (auto& event : v5QueuedChangeEvents(data))
        content.afterPublication.push_back(std::move(event));
    return content;
}

// A contact the server can move: its synchronisation materials complete.
const TrustedContactSyncMaterial* movableContact(const std::optional<NTrustedContact>& contact)
{
    if (!contact || !contact->value || !contact->value->syncMaterials) return nullptr;
    const TrustedContactSyncMaterial& materials = *contact->value->syncMaterials;
    if (!materials.syncId || !materials.syncSecretKey || !materials.syncCode) return nullptr;
    return &materials;
}

std::optional<std::string> contactSecretKey(const PersoDataV5Json& data, const std::string& contactId)
{
    for (const auto& contact : slotsOf(data.trustedContacts)) {
        const TrustedContactSyncMaterial* materials = movableContact(contact);
        if (materials && contact->id == contactId) return v5ContactSecretKey(*materials->syncSecretKey);
    }
    return std::nullopt;
}

// A backup entry the migration makes again: MY_PASSWORD or MY_DATA with its contact id.
struct OwnBackup {
    bool password = false;
    std::string contactId;
};

std::optional<OwnBackup> ownBackup(const std::optional<NBackup>& entry)
{
    if (!entry) return std::nullopt;
    const Json* type = jsonFind(entry->value, "type");
    const Json* contactId = jsonFind(entry->value, "contactId");
    if (!type || !type->is_string() || !contactId || !contactId->is_string()) return std::nullopt;
    const auto kind = type->get<std::string>();
    if (kind != "MY_PASSWORD" && kind != "MY_DATA") return std::nullopt;
    return OwnBackup{.password = kind == "MY_PASSWORD", .contactId = contactId->get<std::string>()};
}

bool isListed(const VaultListOrchestrator& list, std::int64_t index)
{
    if (!list.persoVaultOrchestrators.contains(static_cast<int>(index))) return false;
    for (const auto& description : list.rawVaultList().persoVaultList())
        if (description.index() == index) return true;
    return false;
}

PersoMigrationJournal readJournal(const QString& path)
{
    const std::optional<QByteArray> content = readWholeFile(path);
    if (!content) return {};
    return decodePersoMigrationJournal(std::string_view(content->constData(), content->size()));
}

void writeJournal(const QString& path, const PersoMigrationJournal& journal)
{
    const std::string text = encodePersoMigrationJournal(journal);
    saveFileAtomically(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace

QCoro::Task<void> PersoVaultV5::migrateData(std::string name, PersoMigrationTarget target)
{
    if (isMigrating_) {
        // The run under way answers for this call too: wait for its end and give its outcome.
        auto wait = migrationRun_.lock();
        auto guard = co_await std::move(wait);
        if (migrationFailure_) std::rethrow_exception(migrationFailure_);
        co_return;
    }
    isMigrating_ = true;
    auto take = migrationRun_.lock();
    auto guard = co_await std::move(take);
    migrationFailure_ = nullptr;
    try {
        auto run = runMigration(std::move(name), target);
        co_await std::move(run);
    } catch (...) {
        migrationFailure_ = std::current_exception();
    }
    isMigrating_ = false;
    if (migrationFailure_) std::rethrow_exception(migrationFailure_);
}

QCoro::Task<void> PersoVaultV5::runMigration(std::string name, PersoMigrationTarget target)
{
    if (!jsonMap_ || !masterPassword_) throw std::logic_error("The vault is migrated once authenticated");
    const PersoDataV5Json& data = *jsonMap_;
    VaultListOrchestrator& list = target.vaultList;

    auto findList = target.vaultListV5.listFile();
    const QString listFile = co_await std::move(findList);
    const QString journalPath = QFileInfo(listFile).dir().filePath(
        QString::fromStdString(persoMigrationJournalName(description_.id)));
    PersoMigrationJournal journal = readJournal(journalPath);
    const auto checkpoint = [&journal, &journalPath](Step reached) {
        journal.step = reached;
        writeJournal(journalPath, journal);
    };
    const auto begin = [&target](Step step) {
        if (target.beforeStep) target.beforeStep(step);
    };

    // Migrating again: the vault the completed run made, as long as it is listed.
    if (journal.passed(Step::done)) {
        if (isListed(list, *journal.vaultIndex)) {
            auto mark = target.vaultListV5.markVaultAsMigrated(description_.id);
            co_await std::move(mark);
            co_return;
        }
        journal = {};
    }
    // Once listed, the new vault is the user's: deleted since, it is neither opened nor made again,
    // and the run completes what is left without it (the old entry is marked, as it was migrated).
    if (journal.passed(Step::listed) && !isListed(list, *journal.vaultIndex)) {
        if (!journal.passed(Step::marked)) {
            begin(Step::marked);
            auto mark = target.vaultListV5.markVaultAsMigrated(description_.id);
            co_await std::move(mark);
            checkpoint(Step::marked);
        }
        checkpoint(Step::done);
        co_return;
    }

    const std::optional<NSyncMaterials>& materials = data.syncMaterials;
    const bool keepsIdentity = materials && materials->syncId;
    if (keepsIdentity && (!materials->syncCode || !materials->syncSecretKey))
        throw CorruptedVaultDataException(ExceptionError::text("incomplete synchronisation materials"));
    const ConvertedContent converted = convertContent(data);

    // The index a run took is this vault's only once its file holds it: until then the list's
    // reservation lives in memory only, and after a restart another vault may have taken that index
    // (a new run clears what is under its index before making the vault there).
    if (!journal.vaultIndex || !journal.passed(Step::registered)) {
        auto allocate = list.getNextVaultIndex();
        journal.vaultIndex = co_await std::move(allocate);
        writeJournal(journalPath, journal);
    }
    const int index = static_cast<int>(*journal.vaultIndex);
    const PersoVaultPublicDescription description(index, name);
    const PersoVaultDependencies dependencies = list.dependencies().persoVaultDependencies();
    const PersoVaultCreationSources sources = list.dependencies().creationSources();
    std::string password(reinterpret_cast<const char*>(masterPassword_->data()), masterPassword_->size());
    const WipedAtScopeEnd wipePassword(password);

    // The vault until the list holds it; `vault` is valid as long as one of the two does. A run
    // stopped between the list's write and the journal's finds its vault listed already: it goes on
    // with the orchestrator the list has for it and does not add it a second time.
    const bool listed = journal.passed(Step::registered) && isListed(list, index);
    std::unique_ptr<PersoVaultOrchestrator> made;
    PersoVaultOrchestrator* vault = nullptr;
    std::exception_ptr failure;
    try {
        if (listed) {
            vault = &list.personalVault(index);
        } else if (journal.passed(Step::registered)) {
            made = std::make_unique<PersoVaultOrchestrator>(description, dependencies);
            vault = made.get();
        } else {
            begin(Step::registered);
            if (keepsIdentity) {
                MigrationVaultIdentity identity{.deviceIndex = materials->thisDeviceId,
                                                .masterPassword = password,
                                                .nextElementId = materials->nextId,
                                                .syncAuthCode = *materials->syncCode,
                                                .syncId = *materials->syncId,
                                                .oldSecretKeyBase64 = *materials->syncSecretKey};
                auto create = createMigrationVault(std::move(identity), description, dependencies, sources);
                made = co_await std::move(create);
            } else {
                auto create = createViriginVaultForMigration(description, password, dependencies, sources);
                auto created = co_await std::move(create);
                made = std::move(created.first);
            }
            vault = made.get();
            // From here on the vault's identity lives in its file: a later run opens it from there.
            auto write = vault->persist();
            co_await std::move(write);
            checkpoint(Step::registered);
        }
        if (!vault->rawContent()) {
            std::string copy = password;
            auto unlock = authWithPassword(*vault, std::move(copy));
            co_await std::move(unlock);
        } else if (vault->value().isLocked()) {
            vault->initWithEvents();
        }

        if (!journal.passed(Step::converted)) {
            begin(Step::converted);
            for (const auto& event : converted.beforePublication)
                vault->addEvent(event);
            vault->initWithEvents();
            for (const auto& event : converted.afterPublication)
                vault->addEvent(event);
            // The contacts' data backups count a device without its password's event as under the
            // built-in password.
            if (!isDefaultMasterPassword(password)) vault->addEvent(masterPasswordEvent(*vault, password));
            auto write = vault->persist();
            co_await std::move(write);
            checkpoint(Step::converted);
        }

        LockWrenApi& api = sources.api;
        PersoVaultSync sync(*vault, api,
                            sources.syncCollaborators ? sources.syncCollaborators(api) : nullptr);
        const std::optional<std::string> vaultSyncId = vault->rawContent()->metadata.syncID();
        if (!vaultSyncId) throw CannotRegisterVaultException(ExceptionError::text("no sync id"));

        if (!journal.passed(Step::contacts)) {
            begin(Step::contacts);
            for (const auto& contact : slotsOf(data.trustedContacts)) {
                const TrustedContactSyncMaterial* contactMaterials = movableContact(contact);
                if (!contactMaterials || journal.contacts.contains(contact->id)) continue;
                // Before the server moves the contact: a key that cannot be read fails the run here.
                const std::string secretKey = v5ContactSecretKey(*contactMaterials->syncSecretKey);
                auto move = api.v5MigrateTrustedContactRelationship(*contactMaterials->syncCode,
                                                                    *contactMaterials->syncId, *vaultSyncId);
                const auto moved = co_await std::move(move);
                if (!moved) continue;
                for (auto& event : v5TrustedContactEvents(*contact, moved->contactRelationShipId,
                                                          moved->contactVaultId, secretKey))
                    vault->addEvent(std::move(event));
                auto write = vault->persist();
                co_await std::move(write);
                journal.contacts[contact->id] = moved->contactRelationShipId;
                writeJournal(journalPath, journal);
            }
            vault->initWithEvents();
            checkpoint(Step::contacts);
        }

        if (!journal.passed(Step::backups)) {
            begin(Step::backups);
            ContactBackupMethods backups(sync);
            for (const auto& entry : slotsOf(data.backups)) {
                const std::optional<OwnBackup> backup = ownBackup(entry);
                if (!backup) continue;
                auto& done = backup->password ? journal.passwordBackups : journal.dataBackups;
                const auto relationship = journal.contacts.find(backup->contactId);
                if (done.contains(backup->contactId) || relationship == journal.contacts.end()) continue;
                // One backup's failure is left behind; the next one is made all the same.
                try {
                    const std::optional<std::string> key = contactSecretKey(data, backup->contactId);
                    if (backup->password) {
                        auto make =
                            backups.initMasterPasswordBackupWithTrustedContactRAW(relationship->second, key);
                        co_await std::move(make);
                    } else {
                        auto make = backups.initDataBackupWithTrustedContactRAW(relationship->second, key);
                        co_await std::move(make);
                    }
                    auto write = vault->persist();
                    co_await std::move(write);
                    done.insert(backup->contactId);
                    writeJournal(journalPath, journal);
                } catch (...) {
                }
            }
            checkpoint(Step::backups);
        }

        if (!journal.passed(Step::synchronised)) {
            begin(Step::synchronised);
            // A failed synchronisation shows through the synchronisation state; the events stay queued
            // in the vault file for the next one.
            auto run = sync.launchFullSynchro();
            co_await std::move(run);
            // Listed and marked only once the vault is safe on this device: its file holds everything.
            auto write = vault->persist();
            co_await std::move(write);
            auto stamp = dependencies.vaultFiles.stamp(index);
            if (!co_await std::move(stamp)) throw EmptyVaultDataException(ExceptionError::stack());
            checkpoint(Step::synchronised);
        }

        if (!journal.passed(Step::listed)) {
            begin(Step::listed);
            if (!listed) {
                auto add = list.addPersoVault(std::move(made));
                co_await std::move(add);
            }
            checkpoint(Step::listed);
        }
        if (!journal.passed(Step::marked)) {
            begin(Step::marked);
            auto mark = target.vaultListV5.markVaultAsMigrated(description_.id);
            co_await std::move(mark);
            checkpoint(Step::marked);
        }
        if (!journal.passed(Step::biometry)) {
            begin(Step::biometry);
            if (biometryEnabledInV5_) {
                auto setup = setupAuthenticationWithBiometrics(*vault);
                co_await std::move(setup);
            }
            checkpoint(Step::biometry);
        }
        begin(Step::done);
        auto lock = vault->lock();
        co_await std::move(lock);
        checkpoint(Step::done);
    } catch (...) {
        failure = std::current_exception();
    }
    // A listed vault is not left open; one not listed yet goes with its unwritten changes, which the
    // next run makes again.
    if (!failure) co_return;
    if ((listed || journal.passed(Step::listed)) && vault && isListed(list, index)) {
        try {
            auto lock = vault->lock();
            co_await std::move(lock);
        } catch (...) {
        }
    }
    std::rethrow_exception(failure);
}

} // namespace lockwren
