#pragma once

#include <string_view>

namespace lockwren {

// The partner connector's answer to an account deletion.
enum class DeletionStatus { pending, denied, canceled, done };

constexpr std::string_view deletionStatusName(DeletionStatus status)
{
    switch (status) {
    case DeletionStatus::pending:
        return "pending";
    case DeletionStatus::denied:
        return "denied";
    case DeletionStatus::canceled:
        return "canceled";
    case DeletionStatus::done:
        return "done";
    }
    return "";
}

} // namespace lockwren
