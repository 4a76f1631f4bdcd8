#pragma once

#include "core/utils/json_value.h"

#include <cstddef>
#include <memory>

namespace lockwren {

// An immutable JSON value shared between copies: values that hold JSON read from outside (an
// unreadable event, a partner's data) copy cheaply and can never be changed through a copy.
// Equality is jsonDeepEquals (object key order ignored); the hash agrees with it.
class SharedJson {
public:
    // JSON null.
    SharedJson();
    // Implicit, so that a Json can be passed wherever a SharedJson is held.
    SharedJson(Json value); // NOLINT(google-explicit-constructor)

    const Json& get() const { return *value_; }
    operator const Json&() const { return *value_; } // NOLINT(google-explicit-constructor)
    const Json* operator->() const { return value_.get(); }

    friend bool operator==(const SharedJson& a, const SharedJson& b);
    std::size_t hash() const;

protected:
    explicit SharedJson(std::shared_ptr<const Json> value) : value_(std::move(value)) {}

private:
    std::shared_ptr<const Json> value_;
};

// A SharedJson that always holds an array of JSON objects (an empty array by default); the
// constructor throws std::invalid_argument for anything else.
class JsonObjectList : public SharedJson {
public:
    JsonObjectList();
    JsonObjectList(Json value); // NOLINT(google-explicit-constructor)
};

} // namespace lockwren
