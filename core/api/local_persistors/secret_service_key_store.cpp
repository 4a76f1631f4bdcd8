#include "core/api/local_persistors/secret_service_key_store.h"

#include <QtGlobal>

#include <libsecret/secret.h>
#include <sodium.h>

#include <cstring>

namespace lockwren {

namespace {

const SecretSchema* wrappingKeySchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "app.lockwren.SecretsAtRest";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "purpose";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Turns a GLib error into our failure; the D-Bus message names the service, never a secret.
[[noreturn]] void failWith(GError* error, const char* what)
{
    std::string message = std::string(what) + ": the Secret Service is not available";
    if (error) {
        message += " (";
        message += error->message;
        message += ")";
        g_error_free(error);
    }
    throw SecretProtectionException(message);
}

} // namespace

SecretServiceKeyStore::SecretServiceKeyStore(std::string purpose) : purpose_(std::move(purpose)) {}

std::optional<SecretBytes> SecretServiceKeyStore::load()
{
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(wrappingKeySchema(), nullptr, &error, "purpose",
                                                purpose_.c_str(), nullptr /* no more attributes */);
    if (error) failWith(error, "Cannot read the key of the stored secrets");
    if (!stored) {
        // A locked keyring whose unlocking was refused (or could not be asked) answers the lookup
        // with nothing, as if no key were stored: taken for none, a new key would replace the one
        // every stored secret is sealed under.
        if (isStoredLocked())
            throw SecretProtectionException("The key of the stored secrets is in a locked keyring");
        return std::nullopt;
    }
    // Decoded straight into guarded memory; libsecret wipes its own copy when freeing it.
    const std::size_t storedLength = std::strlen(stored);
    SecretBytes decoded(storedLength / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    const bool valid = sodium_base642bin(decoded.data(), decoded.size(), stored, storedLength, nullptr,
                                         &length, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
                       end == stored + storedLength;
    secret_password_free(stored);
    if (!valid) throw SecretProtectionException("The key that protects stored secrets is damaged");
    return decoded.slice(0, length);
}

bool SecretServiceKeyStore::isStoredLocked() const
{
    GError* error = nullptr;
    GList* items = secret_password_search_sync(wrappingKeySchema(), SECRET_SEARCH_ALL, nullptr, &error,
                                               "purpose", purpose_.c_str(), nullptr /* no more attributes */);
    if (error) failWith(error, "Cannot read the key of the stored secrets");
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return found;
}

void SecretServiceKeyStore::save(const SecretBytes& key)
{
    // The Secret Service takes a zero-terminated text: the base64 form, made in guarded memory.
    SecretBytes encoded(sodium_base64_ENCODED_LEN(key.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(reinterpret_cast<char*>(encoded.data()), encoded.size(), key.data(), key.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        wrappingKeySchema(), SECRET_COLLECTION_DEFAULT, "LockWren key of stored secrets",
        reinterpret_cast<const char*>(encoded.data()), nullptr, &error, "purpose", purpose_.c_str(),
        nullptr /* no more attributes */);
    if (error || !stored) failWith(error, "Cannot store the key of the stored secrets");
}

bool SecretServiceKeyStore::clear()
{
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(wrappingKeySchema(), nullptr, &error, "purpose",
                                                        purpose_.c_str(), nullptr /* no more attributes */);
    if (error) failWith(error, "Cannot remove the key of the stored secrets");
    return removed;
}

bool SecretServiceKeyStore::isReachable()
{
    // Without a session bus libsecret would try to launch one; there is nothing to reach then.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    g_object_unref(service);
    return true;
}

std::shared_ptr<SecretProtector> makeSecretServiceProtector()
{
    return std::make_shared<SealingSecretProtector>(std::make_shared<SecretServiceKeyStore>());
}

} // namespace lockwren
