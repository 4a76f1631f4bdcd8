/*
 * Builds trusted contact records and gives them a hash and a diagnostic text. The five backup and
 * invitation flags are plain values that this code stores without checking them against each other
 * or against serverVaultID. Constructor, hash and text all list the fields in the same order.
 */
#include "core/model/trusted_contact_dto.h"

#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {
constexpr std::string_view kTrustedContactDTOName = "TrustedContactDTO";
}

// Five bool parameters stand side by side, so swapping two arguments still compiles and silently
// changes the record's meaning.
TrustedContactDTO::TrustedContactDTO(std::string id, std::string name,
                                     std::optional<std::string> serverVaultID, bool invitationPending,
                                     bool hasMyDataBackup, bool iHaveHisDataBackup,
                                     bool hasMyMasterPasswordBackup, bool iHaveHisMasterPasswordBackup)
    : id_(std::move(id)), name_(std::move(name)), serverVaultID_(std::move(serverVaultID)),
      invitationPending_(invitationPending), hasMyDataBackup_(hasMyDataBackup),
      iHaveHisDataBackup_(iHaveHisDataBackup), hasMyMasterPasswordBackup_(hasMyMasterPasswordBackup),
      iHaveHisMasterPasswordBackup_(iHaveHisMasterPasswordBackup)
{}

std::size_t TrustedContactDTO::hash() const
{
    std::size_t seed = rs::hashText(kTrustedContactDTOName);
    rs::combine(seed, rs::hashText(id_));
    rs::combine(seed, rs::hashText(name_));
    rs::combine(seed, rs::hashOptionalText(serverVaultID_));
    // Each flag is folded in separately and in fixed order, so its position counts: true, false
    // and false, true feed different sequences into the seed.
    for (bool flag : {invitationPending_, hasMyDataBackup_, iHaveHisDataBackup_, hasMyMasterPasswordBackup_,
                      iHaveHisMasterPasswordBackup_})
        rs::combineValue(seed, flag);
    return seed;
}

std::string TrustedContactDTO::toString() const
{
    // Nothing is masked here: the name and serverVaultID appear in clear, and an absent
    // serverVaultID prints as null.
    return std::string(kTrustedContactDTOName) + "(id: " + id_ + ", name: " + name_ +
           ", serverVaultID: " + rs::optionalText(serverVaultID_) +
           ", invitationPending: " + rs::boolText(invitationPending_) +
           ", hasMyDataBackup: " + rs::boolText(hasMyDataBackup_) +
           ", iHaveHisDataBackup: " + rs::boolText(iHaveHisDataBackup_) +
           ", hasMyMasterPasswordBackup: " + rs::boolText(hasMyMasterPasswordBackup_) +
           ", iHaveHisMasterPasswordBackup: " + rs::boolText(iHaveHisMasterPasswordBackup_) + ")";
}

std::ostream& operator<<(std::ostream& out, const TrustedContactDTO& contact)
{
    return out << contact.toString();
}

} // namespace lockwren
