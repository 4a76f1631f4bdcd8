/*
 * The two user interfaces hold their answers in public fields: a test fills these in, runs a bulk
 * or menu operation, and then reads back what the calls left in the lists and counters. Answers
 * are copied out and not used up, so one script serves repeated calls until the test changes it.
 * The counting target sits between an operation and another target, passes every call on, and
 * reads a counter owned by the test at the moment a synchronisation is launched. The silent vault
 * hands back tasks that end at once and lets a test script ownership only.
 */
#pragma once

// Stand-ins around the credentials' bulk operations: a user interface that answers as scripted,
// a vault wrapper that notes how many states were published before the synchronisation, and a menu
// vault whose calls do nothing.

#include "app/features/credentials/credential_bulk_actions.h"
#include "app/features/credentials/credential_menu_flows.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lockwren::app::bulk_doubles {

class ScriptedUi : public CredentialBulkUi {
public:
    // Left empty, the picker answers that no folder was chosen.
    std::optional<FolderForDisplay> folder;
    bool confirm = true;
    std::vector<bool> pickerAllowedShared;
    std::vector<QString> prompts;
    std::vector<std::pair<QString, BulkNotice>> notices;
    // Goes up on show and down on hide, so it is back at 0 only when the two are balanced; it
    // turns negative if a hide comes without its show.
    int loading = 0;

    QCoro::Task<std::optional<FolderForDisplay>> pickFolder(bool canPickSharedFolders) override
    {
        pickerAllowedShared.push_back(canPickSharedFolders);
        auto picked = folder;
        co_return picked;
    }
    QCoro::Task<bool> confirmDeletion(QString message) override
    {
        prompts.push_back(message);
        const bool answer = confirm;
        co_return answer;
    }
    void showLoading() override { ++loading; }
    void hideLoading() override { --loading; }
    // The pair is stored text first although the call takes the kind first, so that single notices
    // and those of notifyAll share one layout and one order.
    void notify(BulkNotice kind, QString text) override { notices.emplace_back(text, kind); }
    void notifyAll(std::vector<std::pair<QString, BulkNotice>> all) override
    {
        notices.insert(notices.end(), all.begin(), all.end());
    }
};

// Forwards to a vault and notes how many states it had published when the synchronisation began.
class CountingTarget : public CredentialBulkTarget {
public:
    // Both arguments are kept by reference and must outlive this object. The counter is read when
    // a synchronisation starts, not here, so it can go on changing after construction.
    CountingTarget(CredentialBulkTarget& inner, const int& publications)
        : inner_(inner), publications_(publications)
    {}
    // Stays at -1 while no synchronisation has been launched, which keeps that case apart from 0,
    // a launch before anything was published.
    int publicationsBeforeSync = -1;
    int syncs = 0;

    bool amIOwner(const std::string& id) const override { return inner_.amIOwner(id); }
    QCoro::Task<void> moveCredential(ElementRef element, std::string folderId) override
    {
        // This returns the inner task directly instead of being a coroutine, so the arguments go
        // straight through and awaiting the result awaits the inner operation.
        return inner_.moveCredential(std::move(element), std::move(folderId));
    }
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string elementId, std::string folderId) override
    {
        return inner_.moveSharedVaultIntoFolder(std::move(elementId), std::move(folderId));
    }
    QCoro::Task<void> deleteCredential(ElementRef element) override
    {
        return inner_.deleteCredential(std::move(element));
    }
    void rebuildState() override { inner_.rebuildState(); }
    QCoro::Task<void> launchFullSynchro() override
    {
        // The reading must come before the inner call, which may itself publish a state and so
        // raise the counter.
        noteSync();
        return inner_.launchFullSynchro();
    }
    QCoro::Task<void> launchOwnSynchroThenRefreshState() override
    {
        noteSync();
        return inner_.launchOwnSynchroThenRefreshState();
    }

private:
    void noteSync()
    {
        // Only the first launch takes the reading. With the counter at 0 on the first launch and
        // at 1 on the second, publicationsBeforeSync stays 0 while syncs ends at 2.
        if (syncs++ == 0) publicationsBeforeSync = publications_;
    }
    CredentialBulkTarget& inner_;
    const int& publications_;
};

// The menus' dialogs answered as scripted; every question asked and every screen opened is noted.
class ScriptedMenuUi : public CredentialMenuUi {
public:
    std::optional<FolderForDisplay> folder;
    bool confirmAnswer = true;
    std::optional<QString> text;
    bool screenAlive = true;
    std::vector<std::pair<bool, std::set<std::string>>> pickers; // shared folders allowed, refused ids
    std::vector<MenuConfirmation> confirmations;
    std::vector<QString> deletionPrompts;
    std::vector<std::pair<QString, QString>> textsAsked; // label, initial text
    std::vector<std::pair<QString, BulkNotice>> notices;
    std::vector<std::string> editions;
    std::vector<std::pair<std::string, std::optional<QString>>> infosOpened;
    int loading = 0;
    // Highest value that loading reached: two shows followed by two hides leave loading at 0 and
    // this at 2, which reveals nested loading screens.
    int maxLoading = 0;

    QCoro::Task<std::optional<FolderForDisplay>> pickFolder(bool canPickSharedFolders) override
    {
        // Goes through the other picker with no refused ids, so both kinds of request end up in
        // pickers, in the order they were made.
        auto picking = pickFolderExcept(canPickSharedFolders, {});
        co_return co_await std::move(picking);
    }
    QCoro::Task<std::optional<FolderForDisplay>> pickFolderExcept(bool canPickSharedFolders,
                                                                  std::set<std::string> disabled) override
    {
        pickers.emplace_back(canPickSharedFolders, disabled);
        auto picked = folder;
        co_return picked;
    }
    QCoro::Task<bool> confirmDeletion(QString message) override
    {
        deletionPrompts.push_back(message);
        // The same scripted answer serves deletions and the other confirmations; only the list
        // that receives the question differs.
        const bool answer = confirmAnswer;
        co_return answer;
    }
    QCoro::Task<bool> confirm(MenuConfirmation confirmation) override
    {
        confirmations.push_back(confirmation);
        const bool answer = confirmAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> askText(QString label, QString initial) override
    {
        textsAsked.emplace_back(label, initial);
        auto answer = text;
        co_return answer;
    }
    void showLoading() override { maxLoading = std::max(maxLoading, ++loading); }
    void hideLoading() override { --loading; }
    void notify(BulkNotice kind, QString message) override { notices.emplace_back(message, kind); }
    void notifyAll(std::vector<std::pair<QString, BulkNotice>> all) override
    {
        notices.insert(notices.end(), all.begin(), all.end());
    }
    bool alive() const override { return screenAlive; }
    // Keeps the id alone, so the record does not hold on to the element.
    void openEdition(ElementRef credential) override { editions.push_back(credential->id()); }
    void openSharedVaultInfos(std::string id, std::optional<QString> nameOverride) override
    {
        infosOpened.emplace_back(std::move(id), std::move(nameOverride));
    }
};

// A vault whose menu calls all end at once, doing nothing; ownership as `owner` says (everything
// unless told).
class SilentMenuVault : public CredentialMenuVault {
public:
    // An empty function means that every id counts as owned.
    std::function<bool(const std::string& id)> owner;

    bool isPro() const override { return false; }
    // The emptiness test has to come first, since calling an empty std::function throws.
    bool amIOwner(const std::string& id) const override { return !owner || owner(id); }
    // The co_return is what makes these bodies coroutines that yield a finished task; an empty
    // body would run off the end of a function that must return one.
    QCoro::Task<void> moveCredential(ElementRef, std::string) override { co_return; }
    QCoro::Task<void> deleteCredential(ElementRef) override { co_return; }
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string, std::string) override { co_return; }
    QCoro::Task<void> shareCredential(ElementRef, std::string) override { co_return; }
    QCoro::Task<void> unshareCredential(ElementRef) override { co_return; }
    QCoro::Task<void> leaveSharedVault(std::string) override { co_return; }
    QCoro::Task<void> deleteSharedVault(std::string) override { co_return; }
    QCoro::Task<void> renameFolder(std::string, std::string) override { co_return; }
    QCoro::Task<void> moveFolder(std::string, std::string) override { co_return; }
    QCoro::Task<void> deleteFolder(std::string) override { co_return; }
    QCoro::Task<void> shareFolder(std::string, std::string, std::string, std::string) override { co_return; }
};

} // namespace lockwren::app::bulk_doubles
