#pragma once

// The engine call that fits a credential's kind (internet account, secure code, connector account),
// for any engine that names its operations alike (personal and professional).

#include "app/features/credentials/folder_tree.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lockwren::app {

enum class CredentialKind { internetAccount, secureCode, connectorAccount };

inline CredentialKind credentialKindOf(const CredentialElementState& element)
{
    if (dynamic_cast<const SecureCodeState*>(&element)) return CredentialKind::secureCode;
    if (dynamic_cast<const ConnectorAccountState*>(&element)) return CredentialKind::connectorAccount;
    return CredentialKind::internetAccount;
}

// The move into `folderId`; `extra` ends each call.
template <class Operations, class... Extra>
QCoro::Task<void> moveByKind(Operations& operations, ElementRef element, std::string folderId, bool withSync,
                             bool withStateRebuild, Extra... extra)
{
    const std::string id = element->id();
    switch (credentialKindOf(*element)) {
    case CredentialKind::secureCode: {
        auto move = operations.moveSecureCode(id, folderId, withSync, withStateRebuild, extra...);
        co_await std::move(move);
        break;
    }
    case CredentialKind::connectorAccount: {
        auto move = operations.moveConnectorAccount(id, folderId, withSync, withStateRebuild, extra...);
        co_await std::move(move);
        break;
    }
    case CredentialKind::internetAccount: {
        auto move = operations.moveInternetAccount(id, folderId, withSync, withStateRebuild, extra...);
        co_await std::move(move);
        break;
    }
    }
}

// The deletion (a connector account is deleted at its partner first).
template <class Operations, class... Extra>
QCoro::Task<void> deleteByKind(Operations& operations, ElementRef element, bool withSync,
                               bool withStateRebuild, Extra... extra)
{
    switch (credentialKindOf(*element)) {
    case CredentialKind::connectorAccount: {
        const auto& connector = static_cast<const ConnectorAccountState&>(*element);
        auto deletion = operations.deleteConnectorAccount(connector, withSync, withStateRebuild, extra...);
        co_await std::move(deletion);
        break;
    }
    case CredentialKind::secureCode: {
        auto deletion = operations.deleteSecureCode(element->id(), withSync, withStateRebuild, extra...);
        co_await std::move(deletion);
        break;
    }
    case CredentialKind::internetAccount: {
        auto deletion = operations.deleteInternetAccount(element->id(), withSync, withStateRebuild, extra...);
        co_await std::move(deletion);
        break;
    }
    }
}

// The credential becomes a shared vault of its own in `folderId` (`extra`: the personal display name,
// then what becomes of a failure).
template <class Operations, class... Extra>
QCoro::Task<void> shareByKind(Operations& operations, ElementRef element, std::string folderId,
                              Extra... extra)
{
    const std::string id = element->id();
    switch (credentialKindOf(*element)) {
    case CredentialKind::secureCode: {
        auto sharing = operations.setupSharedVaultWithUniqueSecureCode(id, folderId, extra...);
        co_await std::move(sharing);
        break;
    }
    case CredentialKind::connectorAccount: {
        auto sharing = operations.setupSharedVaultWithUniqueConnectorAccount(id, folderId, extra...);
        co_await std::move(sharing);
        break;
    }
    case CredentialKind::internetAccount: {
        auto sharing = operations.setupSharedVaultWithUniqueInternetAccount(id, folderId, extra...);
        co_await std::move(sharing);
        break;
    }
    }
}

template <class Operations, class... Extra>
QCoro::Task<void> unshareByKind(Operations& operations, ElementRef element, std::string folderId,
                                Extra... extra)
{
    const std::string id = element->id();
    switch (credentialKindOf(*element)) {
    case CredentialKind::secureCode: {
        auto unsharing = operations.unshareSharedSecureCode(id, folderId, extra...);
        co_await std::move(unsharing);
        break;
    }
    case CredentialKind::connectorAccount: {
        auto unsharing = operations.unshareSharedConnectorAccount(id, folderId, extra...);
        co_await std::move(unsharing);
        break;
    }
    case CredentialKind::internetAccount: {
        auto unsharing = operations.unshareSharedInternetAccount(id, folderId, extra...);
        co_await std::move(unsharing);
        break;
    }
    }
}

// A professional single-field edit, which queues at once and fails only by raising, as a call.
inline QCoro::Task<void> queuedEdit(std::function<void()> edit)
{
    edit();
    co_return;
}

// Awaits each call in order; the first failure is raised once all have ended.
inline QCoro::Task<void> awaitEachRaisingFirst(std::vector<QCoro::Task<void>> calls)
{
    std::exception_ptr first;
    for (auto& call : calls) {
        try {
            co_await std::move(call);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

} // namespace lockwren::app
