#pragma once

// What a personal vault's migration has done so far, kept beside the previous version's vault list
// so that a run that stopped half-way resumes where it stopped: nothing is registered, uploaded or
// listed twice. It names vaults and contacts by index and id only; no secret is kept in it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace lockwren {

// The steps in the order a run passes them; each is recorded once it is complete.
enum class PersoMigrationStep {
    none,
    registered,   // the new vault exists at the server and its file holds its first event
    converted,    // the file holds the previous version's elements
    contacts,     // every contact the server moved is in the file
    backups,      // the backups with the contacts are made
    synchronised, // the first full synchronisation ran
    listed,       // the new vault is in the vault list
    marked,       // the previous version's entry is marked migrated
    biometry,     // biometric unlock is set up when the previous version used it
    done,         // the new vault is locked
};

struct PersoMigrationJournal {
    // The index of the new vault, recorded before anything is made under it.
    std::optional<std::int64_t> vaultIndex;
    PersoMigrationStep step = PersoMigrationStep::none;
    // The previous version's contact id -> the relationship the server gave for it.
    std::map<std::string, std::string> contacts;
    // The contact ids whose master-password or data backup is made.
    std::set<std::string> passwordBackups;
    std::set<std::string> dataBackups;

    bool passed(PersoMigrationStep s) const { return step >= s; }
    bool operator==(const PersoMigrationJournal&) const = default;
};

// The journal's file name for the previous version's vault `v5Id`, beside "USERS". It starts like
// that vault's own files, so deleting the vault deletes it too.
std::string persoMigrationJournalName(std::int64_t v5Id);

std::string encodePersoMigrationJournal(const PersoMigrationJournal& journal);
// JsonReadError (naming a position or a key, never the text) for a text that is not a journal.
PersoMigrationJournal decodePersoMigrationJournal(std::string_view text);

} // namespace lockwren
