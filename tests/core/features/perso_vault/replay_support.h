/*
 * Builds the input of a replay from JSON text and prints the resulting vault state as text, so
 * that a test can compare states as plain strings. The functions share no state; describe relies
 * on opt to show optional fields.
 */
#pragma once

#include "core/features/perso_vault/perso_vault_state.h"
#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace lockwren::testing {

// Events from a JSON array of event objects; a missing "date" is filled in, so that tables stay
// short. Read strictly: a typo in a table fails the test instead of becoming an unknown event.
inline std::vector<LockWrenEvent> eventsFrom(const std::string& jsonArray)
{
    std::vector<LockWrenEvent> out;
    // Iterates by value because the loop may add a date to the object.
    for (Json object : parseJson(jsonArray)) {
        // Events left without a date all get the same one, so a table that depends on which event
        // is older must write its own dates.
        if (!object.contains("date")) object["date"] = "2024-01-02T10:00:00.000";
        // Only "unknownEvent" and types starting with "future" take the lenient reader; a missing
        // "T" reads as empty text and goes to the strict one.
        out.push_back(object.value("T", "") == "unknownEvent" || object.value("T", "").starts_with("future")
                          ? LockWrenEvent::fromJsonSafe(object)
                          : LockWrenEvent::fromJson(object));
    }
    return out;
}

// Keeps absent and empty apart: no note prints "note=-", an empty note prints "note=".
inline std::string opt(const std::optional<std::string>& text)
{
    return text ? *text : "-";
}

// The whole state as lines of text, one per element, in list order; empty lists print nothing.
inline std::string describe(const PersoVaultStateUnlocked& s)
{
    // Elements are not sorted, so two states holding the same elements in a different order give
    // different texts.
    std::ostringstream out;
    for (const auto& f : s.folders())
        out << "F " << f.id() << " '" << f.name() << "' in " << f.parentID()
            << (f.isSharedVault() ? " sv" : "") << "\n";
    for (const auto& a : s.internetAccounts()) {
        out << "IA " << a.id() << " '" << a.name() << "' in " << a.parentID() << " login=" << a.login()
            << " pwd=" << a.password() << " note=" << opt(a.note()) << " totp=" << opt(a.totp()) << " urls=";
        // Each url ends with a semicolon, so two print as "a;b;" and none leaves "urls=" bare.
        for (const auto& url : a.urls())
            out << url << ";";
        out << (a.isOneElementSharedVault() ? " one" : "") << "\n";
    }
    // The " one" suffix appears only when the element is its own shared vault; otherwise the line
    // simply ends.
    for (const auto& c : s.secureCodes())
        out << "SC " << c.id() << " '" << c.name() << "' in " << c.parentID() << " code=" << c.code()
            << " note=" << opt(c.note()) << (c.isOneElementSharedVault() ? " one" : "") << "\n";
    for (const auto& c : s.connectorAccounts())
        out << "CA " << c.id() << " '" << c.name() << "' in " << c.parentID() << " url=" << c.url()
            << " login=" << c.login() << " pwd=" << c.password() << " note=" << opt(c.note())
            << " data=" << Json(c.accountData()).dump() << (c.isOneElementSharedVault() ? " one" : "")
            << "\n";
    for (const auto& c : s.creditCards())
        out << "CC " << c.id() << " '" << c.cardTitle() << "' " << c.cardNumber() << " " << c.nameOnCard()
            << " " << c.expiryDate().toIsoString() << " " << c.postalCode() << " cvv=" << opt(c.cvv())
            << "\n";
    for (const auto& i : s.ibans())
        out << "IB " << i.id() << " '" << i.ibanTitle() << "' " << i.ibanNumber() << " " << i.bic() << " "
            << i.holderName() << "\n";
    for (const auto& d : s.devices())
        out << "DV " << d.index() << " " << d.name() << " " << d.appVersion() << " "
            << d.creationDate().toIsoString() << "\n";
    // The four flags print side by side in a fixed order: "1010" means hasMyDataBackup and
    // hasMyMasterPasswordBackup are set and both iHaveHis flags are not.
    for (const auto& c : s.trustedContacts())
        out << "TC " << c.id() << " '" << c.name() << "' server=" << opt(c.serverVaultID())
            << " pending=" << c.invitationPending() << " flags=" << c.hasMyDataBackup()
            << c.iHaveHisDataBackup() << c.hasMyMasterPasswordBackup() << c.iHaveHisMasterPasswordBackup()
            << "\n";
    // Recipients print as index:name@serverId within the brackets, and a vault without any still
    // prints "[]".
    for (const auto& [id, vault] : s.sharedVaults()) {
        out << "SV " << id << " '" << vault.name() << "' [";
        for (const auto& r : vault.recipients())
            out << r.index() << ":" << r.name() << "@" << r.serverId() << ";";
        out << "]\n";
    }
    for (const auto& [vault, folder] : s.sharedVaultFolder())
        out << "SVF " << vault << " in " << folder << "\n";
    // Every line, the last included, ends with a newline, which an expected text must have too.
    return out.str();
}

} // namespace lockwren::testing
