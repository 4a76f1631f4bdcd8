#pragma once

// The filter and the search text of the credentials tab. They live as long as the tab: a new tab
// starts again with no filter and an empty text.

#include "app/features/credentials/credential_filter.h"

#include "platform/state/provider_container.h"

#include <QObject>
#include <QString>

#include <optional>

namespace lockwren::app {

class CredentialFilterState : public QObject {
    Q_OBJECT
public:
    explicit CredentialFilterState(QObject* parent = nullptr) : QObject(parent) {}

    const CredentialFilter& value() const { return value_; }
    // The current filter with the given fields replaced.
    void setFilter(const CredentialFilter::Changes& changes);
    // Back to no filter; returns it.
    CredentialFilter resetFilter();

Q_SIGNALS:
    void changed();

private:
    void set(CredentialFilter next);
    CredentialFilter value_;
};

class CredentialSearchQuery : public QObject {
    Q_OBJECT
public:
    explicit CredentialSearchQuery(QObject* parent = nullptr) : QObject(parent) {}

    const QString& value() const { return value_; }
    void setValue(const QString& text);

Q_SIGNALS:
    void changed();

private:
    QString value_;
};

// The search text the next credentials tab shown starts with, left by a flow that opens the vault
// screen on one element; the tab takes it (once).
extern const state::StateProvider<std::optional<QString>> nextCredentialSearchProvider;

} // namespace lockwren::app
