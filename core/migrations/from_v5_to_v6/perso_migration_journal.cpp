/*
 * Turns the record of a personal vault's migration into JSON text and back, and names the file it
 * is kept in. Encoding and decoding share one table of step names, so a step written by one run is
 * read as the same step by the next. Decoding is strict: an unknown step, a missing contact map or
 * a later step without its vault index raises JsonReadError instead of giving a half-filled
 * journal.
 */
#include "core/migrations/from_v5_to_v6/perso_migration_journal.h"

#include "core/utils/json_parse.h"
#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace lockwren {

namespace {

// These texts are what a journal on disk holds: renaming one makes stepFromName refuse journals
// already written with it. A step without an entry here would be stored as "none", so a resumed
// run would start again.
constexpr std::array<std::pair<PersoMigrationStep, std::string_view>, 10> kStepNames{{
    {PersoMigrationStep::none, "none"},
    {PersoMigrationStep::registered, "registered"},
    {PersoMigrationStep::converted, "converted"},
    {PersoMigrationStep::contacts, "contacts"},
    {PersoMigrationStep::backups, "backups"},
    {PersoMigrationStep::synchronised, "synchronised"},
    {PersoMigrationStep::listed, "listed"},
    {PersoMigrationStep::marked, "marked"},
    {PersoMigrationStep::biometry, "biometry"},
    {PersoMigrationStep::done, "done"},
}};

std::string_view stepName(PersoMigrationStep step)
{
    for (const auto& [value, name] : kStepNames)
        if (value == step) return name;
    return "none";
}

// Throws for a name outside the table, since falling back to none would make a resumed run repeat
// completed steps.
PersoMigrationStep stepFromName(const std::string& name)
{
    for (const auto& [value, known] : kStepNames)
        if (known == name) return value;
    throw JsonReadError("step");
}

// Repeated ids collapse: ["a","b","a"] gives two entries.
std::set<std::string> readTextSet(const Json& object, std::string_view key)
{
    const auto list = readJsonTextList(object, key);
    return {list.begin(), list.end()};
}

} // namespace

std::string persoMigrationJournalName(std::int64_t v5Id)
{
    return "user" + std::to_string(v5Id) + ".MIGRATION";
}

std::string encodePersoMigrationJournal(const PersoMigrationJournal& journal)
{
    // Starts as an object so that an empty map is written as {}; a default Json is null, which the
    // decoder refuses.
    Json contacts = Json::object();
    for (const auto& [v5Id, relationship] : journal.contacts)
        contacts[v5Id] = relationship;
    Json object = Json::object();
    object["vaultIndex"] = journal.vaultIndex ? Json(*journal.vaultIndex) : Json(nullptr);
    object["step"] = std::string(stepName(journal.step));
    object["contacts"] = std::move(contacts);
    object["passwordBackups"] =
        Json(std::vector<std::string>(journal.passwordBackups.begin(), journal.passwordBackups.end()));
    object["dataBackups"] =
        Json(std::vector<std::string>(journal.dataBackups.begin(), journal.dataBackups.end()));
    return object.dump();
}

PersoMigrationJournal decodePersoMigrationJournal(std::string_view text)
{
    const Json object = parseJson(text);
    if (!object.is_object()) throw JsonReadError("journal");
    PersoMigrationJournal journal;
    // An absent key and a null both leave the index empty, which is accepted for the step none.
    const Json* index = jsonFind(object, "vaultIndex");
    if (index && !index->is_null()) journal.vaultIndex = jsonToInt64(*index);
    journal.step = stepFromName(readJsonText(object, "step"));
    const Json* contacts = jsonFind(object, "contacts");
    if (!contacts || !contacts->is_object()) throw JsonReadError("contacts");
    for (const auto& [v5Id, relationship] : contacts->items())
        journal.contacts[v5Id] = jsonToText(relationship);
    journal.passwordBackups = readTextSet(object, "passwordBackups");
    journal.dataBackups = readTextSet(object, "dataBackups");
    // A step past the creation needs the index it was made under.
    if (journal.step != PersoMigrationStep::none && !journal.vaultIndex) throw JsonReadError("vaultIndex");
    return journal;
}

} // namespace lockwren
