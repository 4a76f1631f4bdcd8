#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace lockwren {

// A trusted contact of a personal vault, built while replaying the trusted-contact events. It has no
// JSON form. A contact that has just been added has no server vault identifier, a pending invitation
// and no backups either way.
class TrustedContactDTO {
public:
    TrustedContactDTO(std::string id, std::string name, std::optional<std::string> serverVaultID,
                      bool invitationPending, bool hasMyDataBackup, bool iHaveHisDataBackup,
                      bool hasMyMasterPasswordBackup, bool iHaveHisMasterPasswordBackup);

    // The identifier of the contact relationship.
    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    // The contact's vault at the personal server, once the engine has learnt it.
    const std::optional<std::string>& serverVaultID() const { return serverVaultID_; }
    bool invitationPending() const { return invitationPending_; }
    bool hasMyDataBackup() const { return hasMyDataBackup_; }
    bool iHaveHisDataBackup() const { return iHaveHisDataBackup_; }
    bool hasMyMasterPasswordBackup() const { return hasMyMasterPasswordBackup_; }
    bool iHaveHisMasterPasswordBackup() const { return iHaveHisMasterPasswordBackup_; }

    bool operator==(const TrustedContactDTO&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string id_;
    std::string name_;
    std::optional<std::string> serverVaultID_;
    bool invitationPending_;
    bool hasMyDataBackup_;
    bool iHaveHisDataBackup_;
    bool hasMyMasterPasswordBackup_;
    bool iHaveHisMasterPasswordBackup_;
};

std::ostream& operator<<(std::ostream& out, const TrustedContactDTO& contact);

} // namespace lockwren

template <> struct std::hash<lockwren::TrustedContactDTO> {
    std::size_t operator()(const lockwren::TrustedContactDTO& value) const noexcept { return value.hash(); }
};
