/*
 * Loads and stores the vault list as one JSON document. Each operation holds the object's mutex
 * from the path lookup to its last file access, so a read that creates the default list cannot
 * interleave with a persist. Reading turns file text into a list through the repairing parse;
 * writing replaces the whole file.
 */
#include "core/api/local_persistors/raw_vault_list_persistor.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/api/local_persistors/file_naming.h"
#include "core/api/local_persistors/json_repair.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

namespace lockwren {

RawVaultList repairParseVaultList(std::string_view text, bool& damaged, std::size_t& errorPosition)
{
    auto repaired = repairParseJson(text);
    // Both outputs are set before anything here throws, so a caller that catches the failure can
    // still report the damage and its position.
    damaged = repaired.damaged;
    errorPosition = repaired.errorPosition;
    if (!repaired.value) throw VaultListParseException();
    return RawVaultList::fromJson(*repaired.value);
}

RawVaultListPersistor::RawVaultListPersistor(LockWrenFiles files, PersistenceReporter reporter)
    : files_(std::move(files)), reporter_(std::move(reporter))
{}

QCoro::Task<RawVaultList> RawVaultListPersistor::read()
{
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(file_naming::vaultListFileName());
    std::string text;
    if (auto content = readWholeFile(path)) {
        text = content->toStdString();
    } else {
        // The default list goes through the same parse below as a stored one, so every start
        // returns a list built the same way.
        text = RawVaultList::initial().toJson().dump();
        files_.save(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    }
    bool damaged = false;
    std::size_t errorPosition = 0;
    std::optional<RawVaultList> list;
    // The failure is held back so that the damage report goes out first, whether or not the
    // repaired text makes a list.
    std::exception_ptr failure;
    try {
        list = repairParseVaultList(text, damaged, errorPosition);
    } catch (...) {
        failure = std::current_exception();
    }
    // One report per damaged text read; it says where the text broke, never what it holds (vault
    // names, server addresses and e-mail addresses).
    if (damaged && reporter_) reporter_("Vaults file bad format at byte " + std::to_string(errorPosition));
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*list);
}

QCoro::Task<void> RawVaultListPersistor::persist(RawVaultList list)
{
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(file_naming::vaultListFileName());
    const std::string text = list.toJson().dump();
    files_.save(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace lockwren
