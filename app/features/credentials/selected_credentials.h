#pragma once

// The multi-selection of the credentials tab: none while the selection mode is off, a list (even
// an empty one) while it is on. Elements are kept as they were when ticked and compared by the
// element-state equality (identifier, name, parent); membership is answered from an index, so a
// list of thousands of rows asks it for every row cheaply.

#include "app/features/credentials/folder_tree.h"

#include <QObject>

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lockwren::app {

class SelectedCredentials : public QObject {
    Q_OBJECT
public:
    explicit SelectedCredentials(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<std::vector<ElementRef>>& value() const { return value_; }
    bool selectionModeEnabled() const { return value_.has_value(); }
    // False while the mode is off.
    bool isSelected(const CredentialElementState& element) const;
    std::size_t count() const { return value_ ? value_->size() : 0; }

    // Appends the element (the mode turns on); no duplicate check.
    void select(ElementRef element);
    // Drops every selected element equal to it; the mode stays as it is.
    void unselect(const CredentialElementState& element);
    // An empty selection; the mode stays (or turns) on.
    void unselectAll();
    // The mode ends.
    void reset();
    // Replaces the selection with what the shown tree holds that can be selected together: every
    // credential outside shared vaults, and the credentials shared alone.
    void selectAll(const FolderTree& shownTree);

Q_SIGNALS:
    void changed();

private:
    struct Key {
        std::string_view id;
        std::string_view name;
        std::string_view parentID;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    static Key keyOf(const CredentialElementState& element);
    void replace(std::optional<std::vector<ElementRef>> next);

    std::optional<std::vector<ElementRef>> value_;
    // How many selected elements equal each key; the views point into the selected elements.
    std::unordered_map<Key, int, KeyHash> index_;
};

} // namespace lockwren::app
