#pragma once

#include "core/utils/date_time.h"

#include <string>

namespace lockwren {

// Groups of event kinds by which the vault engines and the password history select events.
// Reach them from an event with `LockWrenEvent::as<CreationEvent>()` and the like.

// The six element creations.
class CreationEvent {
public:
    virtual ~CreationEvent() = default;
    virtual const std::string& elId() const = 0;
};

// The edits and moves of one element that carry a date (24 kinds).
class EditionEvent {
public:
    virtual ~EditionEvent() = default;
    virtual const std::string& elId() const = 0;
    virtual const DateTime& date() const = 0;
};

// "createInternetAccount" and "editInternetAccountPassword": one entry of a password history.
class InternetAccountHistoryEvent {
public:
    virtual ~InternetAccountHistoryEvent() = default;
    virtual const std::string& elId() const = 0;
    virtual const std::string& pwd() const = 0;
    virtual const DateTime& date() const = 0;
};

// "contactPasswordBackup" and "cancelContactPasswordBackup".
class ContactPasswordBackupEvent {
public:
    virtual ~ContactPasswordBackupEvent() = default;
    virtual const std::string& contactRelationshipID() const = 0;
};

} // namespace lockwren
