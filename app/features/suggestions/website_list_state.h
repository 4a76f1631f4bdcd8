#pragma once

// The website suggestions of the open vault: the built-in list for a personal vault, the
// organisation's list for a professional vault. The organisation's list is fetched at its first
// use, kept while the same vault stays open and fetched again when another vault is opened; a
// failed fetch stays failed until then. While it loads, and after a failure, there is no list
// (the form offers no suggestion).

// moc cannot read the JSON headers behind the record.
#ifndef Q_MOC_RUN
#include "core/features/suggestion_uri_list/perso_websites.h"
#else
namespace lockwren {
struct WebsiteConfig;
}
#endif

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lockwren::app {

class WebsiteListState : public QObject {
    Q_OBJECT
public:
    // The organisation's list of the professional vault with that index.
    using ProListFetch = std::function<QCoro::Task<std::vector<WebsiteConfig>>(int vaultIndex)>;

    explicit WebsiteListState(ProListFetch fetch, QObject* parent = nullptr);

    // Follows the open vault.
    void setCurrentVault(bool isPro, int vaultIndex);
    // None while the organisation's list loads or after it failed.
    const std::optional<std::vector<WebsiteConfig>>& value() const { return value_; }

Q_SIGNALS:
    void changed();

private:
    void fetch(int vaultIndex);

    ProListFetch fetch_;
    std::optional<std::pair<bool, int>> vault_;
    std::optional<std::vector<WebsiteConfig>> value_;
    std::uint64_t generation_ = 0;
};

} // namespace lockwren::app
