/*
 * Keeps the selected elements and an index of their keys in step. The keys are views into strings
 * the elements own, so the index must never outlive the list it was built from. Adding one element
 * extends both; other changes go through replace, which rebuilds the index before it emits
 * changed().
 */
#include "app/features/credentials/selected_credentials.h"

#include <algorithm>
#include <functional>

namespace lockwren::app {

std::size_t SelectedCredentials::KeyHash::operator()(const Key& key) const noexcept
{
    const std::hash<std::string_view> text;
    std::size_t seed = text(key.id);
    seed ^= text(key.name) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= text(key.parentID) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

SelectedCredentials::Key SelectedCredentials::keyOf(const CredentialElementState& element)
{
    return {element.id(), element.name(), element.parentID()};
}

bool SelectedCredentials::isSelected(const CredentialElementState& element) const
{
    return value_ && index_.contains(keyOf(element));
}

void SelectedCredentials::replace(std::optional<std::vector<ElementRef>> next)
{
    // Cleared before the old list is released, as that may destroy the strings its keys view.
    index_.clear();
    value_ = std::move(next);
    if (value_) {
        index_.reserve(value_->size());
        for (const auto& element : *value_)
            ++index_[keyOf(*element)];
    }
    Q_EMIT changed();
}

void SelectedCredentials::select(ElementRef element)
{
    if (!element) return;
    if (!value_) value_.emplace();
    value_->push_back(std::move(element));
    // The key is taken from the stored element, because `element` has been moved from.
    ++index_[keyOf(*value_->back())];
    Q_EMIT changed();
}

void SelectedCredentials::unselect(const CredentialElementState& element)
{
    if (!value_) return;
    // Edits a copy, so value_ and the index stay consistent until replace swaps in the result.
    auto next = *value_;
    std::erase_if(next, [&element](const ElementRef& selected) { return *selected == element; });
    replace(std::move(next));
}

void SelectedCredentials::unselectAll()
{
    replace(std::vector<ElementRef>{});
}

void SelectedCredentials::reset()
{
    replace(std::nullopt);
}

void SelectedCredentials::selectAll(const FolderTree& shownTree)
{
    replace(shownTree.allElementsWhere([](const CredentialElementState& element) {
        return !element.isShared() || element.isOneElementSharedVault();
    }));
}

} // namespace lockwren::app
