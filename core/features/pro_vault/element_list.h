#pragma once

// A document's list of records, searched by identifier. Besides the records it keeps the hash of
// each record's identifier, so that finding the records of one identifier compares 8-byte hashes
// in one contiguous array and only the texts of candidates. Appliers walk a list for every event;
// with a list of thousands of elements, comparing the identifier texts was most of their time.
//
// Like the document that holds it, a list is used by one thread at a time: the first read after a
// removal compacts it, which changes its arrays.

#include "core/features/pro_vault/element_edits.h"
#include "core/model/password_history_entry.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lockwren {

// The identifier by which a list finds its records: a history entry's element, an element's own id.
template <class Record> const std::string& listKeyOf(const Record& record)
{
    return record.id();
}
template <> inline const std::string& listKeyOf(const PasswordHistoryEntry& entry)
{
    return entry.elementID();
}

template <class Record> class ElementList {
public:
    ElementList() = default;
    explicit ElementList(std::vector<Record> records) { assign(std::move(records)); }

    // The records in order. Removed records leave the list here, all at once.
    const std::vector<Record>& records() const
    {
        if (removed_ > 0) compact();
        return records_;
    }
    std::size_t size() const { return records_.size() - removed_; }

    void assign(std::vector<Record> records)
    {
        records_ = std::move(records);
        removed_ = 0;
        hashes_.clear();
        hashes_.reserve(records_.size());
        for (const Record& record : records_)
            hashes_.push_back(hashOf(listKeyOf(record)));
    }

    void append(Record record)
    {
        hashes_.push_back(hashOf(listKeyOf(record)));
        records_.push_back(std::move(record));
    }

    // True when a record of identifier `key` satisfies `test`.
    template <class Test> bool any(const std::string& key, Test test) const
    {
        const std::size_t hash = hashOf(key);
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (hashes_[i] == hash && listKeyOf(records_[i]) == key && test(records_[i])) return true;
        }
        return false;
    }
    bool holds(const std::string& key) const
    {
        return any(key, [](const Record&) { return true; });
    }

    // A list of its own holding the records of identifier `key`, in order.
    ElementList only(const std::string& key) const
    {
        ElementList found;
        const std::size_t hash = hashOf(key);
        for (std::size_t i = 0; i < records_.size(); ++i)
            if (hashes_[i] == hash && listKeyOf(records_[i]) == key) found.append(records_[i]);
        return found;
    }

    // Replaces each record of identifier `key`, in its place, by the record that `change` makes of
    // its fields. An edit never changes the identifier.
    template <class Change> void editEach(const std::string& key, Change change)
    {
        const std::size_t hash = hashOf(key);
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (hashes_[i] != hash || listKeyOf(records_[i]) != key) continue;
            typename element_edits::FieldsOf<Record>::type fields(records_[i]);
            change(fields);
            records_[i] = std::move(fields).record();
        }
    }

    // Removes every record of identifier `key`; the others keep their order. The records are only
    // marked here and leave the array when the list is next read whole, so that a batch of
    // deletions moves the records once rather than once per deletion.
    void removeEach(const std::string& key)
    {
        const std::size_t hash = hashOf(key);
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (hashes_[i] != hash || listKeyOf(records_[i]) != key) continue;
            hashes_[i] = kRemoved;
            ++removed_;
        }
    }

private:
    // No identifier hashes to it (see hashOf), so a removed record never matches.
    static constexpr std::size_t kRemoved = 0;

    static std::size_t hashOf(std::string_view key)
    {
        const std::size_t hash = std::hash<std::string_view>{}(key);
        return hash == kRemoved ? 1 : hash;
    }

    void compact() const
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (hashes_[i] == kRemoved) continue;
            if (kept != i) {
                records_[kept] = std::move(records_[i]);
                hashes_[kept] = hashes_[i];
            }
            ++kept;
        }
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(kept), records_.end());
        hashes_.resize(kept);
        removed_ = 0;
    }

    // Mutable for the compaction only, which changes no record that a reader can see.
    mutable std::vector<Record> records_;
    mutable std::vector<std::size_t> hashes_; // hashes_[i] is the hash of records_[i]'s identifier
    mutable std::size_t removed_ = 0;         // records marked removed, not yet compacted
};

} // namespace lockwren
