#pragma once

// Stand-ins around the credentials' bulk operations: a user interface that answers as scripted,
// and a vault wrapper that notes how many states were published before the synchronisation.

#include "app/features/credentials/credential_bulk_actions.h"

#include <optional>
#include <utility>
#include <vector>

namespace lockwren::app::bulk_doubles {

class ScriptedUi : public CredentialBulkUi {
public:
    std::optional<FolderForDisplay> folder;
    bool confirm = true;
    std::vector<bool> pickerAllowedShared;
    std::vector<QString> prompts;
    std::vector<std::pair<QString, BulkNotice>> notices;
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
    void notify(BulkNotice kind, QString text) override { notices.emplace_back(text, kind); }
    void notifyAll(std::vector<std::pair<QString, BulkNotice>> all) override
    {
        notices.insert(notices.end(), all.begin(), all.end());
    }
};

// Forwards to a vault and notes how many states it had published when the synchronisation began.
class CountingTarget : public CredentialBulkTarget {
public:
    CountingTarget(CredentialBulkTarget& inner, const int& publications)
        : inner_(inner), publications_(publications)
    {}
    int publicationsBeforeSync = -1;
    int syncs = 0;

    bool amIOwner(const std::string& id) const override { return inner_.amIOwner(id); }
    QCoro::Task<void> moveCredential(ElementRef element, std::string folderId) override
    {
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
        if (syncs++ == 0) publicationsBeforeSync = publications_;
    }
    CredentialBulkTarget& inner_;
    const int& publications_;
};

} // namespace lockwren::app::bulk_doubles
