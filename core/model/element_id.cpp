/*
 * Builds and takes apart slash-separated element identifiers by plain text searches, without
 * checking their form.
 */
#include "core/model/element_id.h"

namespace lockwren {

bool ElementIDX::isShared(std::string_view id)
{
    return id.find('/') != std::string_view::npos;
}

std::string ElementIDX::parentSharedVaultID(std::string_view id)
{
    // Without a slash, find gives npos and substr keeps everything. "sv12/7" is cut to "sv12" and
    // becomes "12".
    std::string prefix(id.substr(0, id.find('/')));
    if (const auto sv = prefix.find("sv"); sv != std::string::npos) prefix.erase(sv, 2);
    return prefix;
}

std::string ElementIDX::elementIDInSharedVault(std::string_view id)
{
    // Searches from the end, unlike parentSharedVaultID: "a/b/c" gives "c" here and "a" there.
    const auto slash = id.rfind('/');
    return std::string(slash == std::string_view::npos ? id : id.substr(slash + 1));
}

std::string stateID(std::int64_t sharedVaultServerID, std::string_view innerID)
{
    std::string id = "sv" + std::to_string(sharedVaultServerID);
    id += '/';
    id += innerID;
    return id;
}

} // namespace lockwren
