#pragma once

#include <vector>

// Which entries the row menu of a shared vault's recipient offers, from who is owner.
namespace lockwren::app {

enum class RecipientAction { makeNotOwner, makeOwner, exclude, leave };

struct RecipientMenuEntry {
    RecipientAction action;
    bool enabled = true;
    // A divider comes before this entry.
    bool dividerBefore = false;
    friend bool operator==(const RecipientMenuEntry&, const RecipientMenuEntry&) = default;
};

struct RecipientRoles {
    bool iAmOwner = false;
    bool iAmOnlyOwner = false;
    bool rowIsOwner = false;
    bool rowIsMine = false;
};

// The entries in their order; none means the row has no menu. The only owner can neither leave nor
// give up the ownership.
std::vector<RecipientMenuEntry> recipientMenu(const RecipientRoles& roles);

// "I am the only owner": I am owner and no other recipient is.
bool isOnlyOwner(bool iAmOwner, int owners);

} // namespace lockwren::app
