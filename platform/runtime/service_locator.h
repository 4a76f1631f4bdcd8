#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

namespace lockwren {

// The process-wide registry of the core's few singletons, looked up by type and, optionally, by
// name (the application version is the text registered under "APP_VERSION"). Everything else is
// passed in by constructors. Used from the application's event loop only.
class ServiceLocator {
public:
    static constexpr std::string_view kAppVersionName = "APP_VERSION";

    // The one registry of the process.
    static ServiceLocator& global()
    {
        static ServiceLocator locator;
        return locator;
    }

    // Registers `instance` as the singleton of type T (under `name`, when given). Registering the
    // same type and name twice is a programming error and throws std::logic_error.
    template <typename T> void registerSingleton(std::shared_ptr<T> instance, std::string_view name = {})
    {
        if (!instance) throw std::invalid_argument("ServiceLocator: null instance");
        auto [it, inserted] = entries_.try_emplace(Key{typeid(T), std::string(name)}, std::move(instance));
        if (!inserted)
            throw std::logic_error("ServiceLocator: " + describe<T>(name) + " is already registered");
    }

    // The singleton of type T; throws std::logic_error when it is not registered.
    template <typename T> T& get(std::string_view name = {}) const
    {
        auto found = find<T>(name);
        if (!found) throw std::logic_error("ServiceLocator: " + describe<T>(name) + " is not registered");
        return *found;
    }

    // The singleton of type T, or null when it is not registered.
    template <typename T> std::shared_ptr<T> find(std::string_view name = {}) const
    {
        const auto it = entries_.find(Key{typeid(T), std::string(name)});
        if (it == entries_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    template <typename T> bool isRegistered(std::string_view name = {}) const
    {
        return entries_.contains(Key{typeid(T), std::string(name)});
    }

    template <typename T> void unregister(std::string_view name = {})
    {
        entries_.erase(Key{typeid(T), std::string(name)});
    }

    void registerAppVersion(std::string version)
    {
        registerSingleton(std::make_shared<std::string>(std::move(version)), kAppVersionName);
    }
    const std::string& appVersion() const { return get<std::string>(kAppVersionName); }

    // How many singletons are registered.
    std::size_t size() const { return entries_.size(); }

    // Forgets every registration (tests start from an empty registry).
    void reset() { entries_.clear(); }

private:
    using Key = std::pair<std::type_index, std::string>;

    template <typename T> static std::string describe(std::string_view name)
    {
        std::string text = typeid(T).name();
        if (!name.empty()) text.append(" \"").append(name).append("\"");
        return text;
    }

    std::map<Key, std::shared_ptr<void>> entries_;
};

} // namespace lockwren
