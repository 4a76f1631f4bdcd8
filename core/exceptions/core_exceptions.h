/*
 * Turns lists of kinds into exception classes. Each X(...) entry is expanded here into a class and
 * in core_exceptions.cpp into the bodies of its kindName, clone and raise, so an entry in the
 * right list is enough to add a simple kind. The plain, field and file kinds come from three
 * declaring macros, while AuthBlockedException is written by hand and also computes a remaining
 * time. A raised kind hands its ExceptionError to the base class and keeps its own value beside
 * it; clone and raise copy the concrete object and so carry both along.
 */
#pragma once

// Every kind of the core exception family. Each derives directly from LockWrenCoreException and
// is made with its `error` (ExceptionError: none, a text, the raise's stack or a caught cause) and,
// for eleven kinds, one added field that never changes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions/deletion_status.h"
#include "core/exceptions/lockwren_core_exception.h"

namespace lockwren {

// A device of the vault named by DataBackupNeedsPasswordsError: its index and its name.
struct DeviceWithoutPassword {
    // The initializer keeps a default-made device from holding an indeterminate number. The struct
    // stays an aggregate, so a raiser can write {3, "Laptop"} in the device list without a
    // constructor.
    std::int64_t index = 0;
    std::string name;
    // Compares the index first and then the name, so {1, "Phone"} and {2, "Phone"} are different
    // devices although they share a name. It also makes two whole std::vector lists from devices()
    // comparable with ==, which holds only when they have the same devices in the same order.
    bool operator==(const DeviceWithoutPassword&) const = default;
};

// The kinds that add no field, grouped as the screens tell them apart.
#define LOCKWREN_PLAIN_CORE_EXCEPTIONS(X)                                                                    \
    /* wrapping and transport */                                                                             \
    X(UnhandledException)                                                                                    \
    X(OtherAPIException)                                                                                     \
    X(TimeOutAPIException)                                                                                   \
    /* local files and keychain */                                                                           \
    X(ReadFilesDirectoryException)                                                                           \
    X(ReadKeyChainItemException)                                                                             \
    X(DeleteKeyChainItemException)                                                                           \
    X(GetBiometricSecureItemException)                                                                       \
    X(UpsertBiometricItemException)                                                                          \
    /* decryption and vault data */                                                                          \
    X(BadCryptoFormatException)                                                                              \
    X(DecryptionException)                                                                                   \
    X(CorruptedVaultDataException)                                                                           \
    X(EmptyVaultDataException)                                                                               \
    X(WrongMasterPasswordException)                                                                          \
    X(CannotDecryptBackupData)                                                                               \
    X(V4DataException)                                                                                       \
    /* biometry */                                                                                           \
    X(BiometricCancelledByUserException)                                                                     \
    X(BiometricFailedAuthException)                                                                          \
    X(BiometricLockoutException)                                                                             \
    X(BiometricSecurityUpdateRequiredException)                                                              \
    X(BiometricDeviseBusyException)                                                                          \
    X(BiometricMissingDeviceException)                                                                       \
    X(BiometricNotEnrolledException)                                                                         \
    X(BiometricDisabledByPolicyException)                                                                    \
    X(BiometricOtherException)                                                                               \
    X(BiometricFailedDecryptionException)                                                                    \
    X(BiometricOkButCorruptException)                                                                        \
    X(BiometryNotUsedException)                                                                              \
    X(BiometrySetupException)                                                                                \
    /* personal server */                                                                                    \
    X(DeprecatedAppException)                                                                                \
    X(PersoDeviceRevokedException)                                                                           \
    X(RevokedContactException)                                                                               \
    X(PendingInvitationException)                                                                            \
    X(SelfInvitationException)                                                                               \
    X(SharedVaultAccessRevokedException)                                                                     \
    X(SharedVaultMissingException)                                                                           \
    X(IncompleteServerUpdateException)                                                                       \
    X(CannotRegisterVaultException)                                                                          \
    X(UnregisterProVaultException)                                                                           \
    /* professional server and professional vaults */                                                        \
    X(AlreadyRegisteredEmailException)                                                                       \
    X(PendingAuthorizationException)                                                                         \
    X(UnauthorizedEmailAddressException)                                                                     \
    X(ExpiredCodeException)                                                                                  \
    X(WrongValidationCodeException)                                                                          \
    X(BadDeviceChallengeResponse)                                                                            \
    X(ChallengeExpiredException)                                                                             \
    X(NeedsMigrationException)                                                                               \
    X(ProDeviceRevokedException)                                                                             \
    X(RevokedByAdminException)                                                                               \
    X(TestExpiredException)                                                                                  \
    X(ProServerNotFoundException)                                                                            \
    X(ServerInternalErrorException)                                                                          \
    X(OutdatedDataException)                                                                                 \
    X(LastManagerException)                                                                                  \
    X(PasswordBackupFailedException)                                                                         \
    X(PasswordResetRequestNotFoundException)                                                                 \
    X(PasswordResetRequestNotYetAuthorizedException)                                                         \
    X(PasswordResetRequestBadTokenException)                                                                 \
    X(PasswordResetRequestExpiredTokenException)                                                             \
    X(MigrationFailedException)                                                                              \
    X(V5CompatModeUnimplementedException)                                                                    \
    /* vault operations */                                                                                   \
    X(VaultLockedException)                                                                                  \
    X(ForbiddenOperationWhenOffline)                                                                         \
    X(MoveSharedVaultInsideSharedVaultException)                                                             \
    X(CannotShareAFolderAlreadyContainingASharedFolder)                                                      \
    X(NoDataBackupForThisContact)                                                                            \
    X(NoMasterPasswordBackupForThisContact)                                                                  \
    /* partner connector */                                                                                  \
    X(ConnectorForbiddenException)                                                                           \
    /* CSV import */                                                                                         \
    X(CSVEmptyException)                                                                                     \
    X(CSVWrongFormatException)

// The kinds that add one field: X(kind, field type, field name).
#define LOCKWREN_FIELD_CORE_EXCEPTIONS(X)                                                                    \
    X(CannotDeleteConnectorAccountException, DeletionStatus, status)                                         \
    X(ConnectorAccountConnectionRefusedException, int, statusCode)                                           \
    X(ContactMessageDecryptionException, std::string, contactName)                                           \
    X(DataBackupNeedsPasswordsError, std::vector<DeviceWithoutPassword>, devices)                            \
    X(NewEmailAddressException, std::string, newEmailAddress)                                                \
    X(ServerBigProblemException, std::string, message)                                                       \
    X(UnableToDecryptProSharedVaultException, std::string, sharedVaultName)                                  \
    X(VaultNameAlreadyInUseException, std::string, name)

// The two kinds that keep the path of a file of the previous major version.
#define LOCKWREN_FILE_CORE_EXCEPTIONS(X)                                                                     \
    X(FileDoesNotExistException)                                                                             \
    X(ReadFileException)

// The three kinds with derived values: the blocked authentication is written out below, the file
// kinds share one declaration.
#define LOCKWREN_OTHER_CORE_EXCEPTIONS(X)                                                                    \
    X(AuthBlockedException)                                                                                  \
    LOCKWREN_FILE_CORE_EXCEPTIONS(X)

// Defined once in core_exceptions.cpp, so each kind's virtual table and copies are made there and
// not in every file that raises it.
#define LOCKWREN_CORE_EXCEPTION_KIND_COMMON(Name)                                                            \
    const char* kindName() const noexcept override;                                                          \
    std::shared_ptr<const LockWrenCoreException> clone() const override;                                     \
    [[noreturn]] void raise() const override;

// Makes the class of a kind without a field. The default argument lets it be raised with no cause,
// as in `throw VaultLockedException();`, and `explicit` keeps a bare ExceptionError from silently
// turning into one of the kinds. Since the class is final, a handler for it catches this kind
// alone, and a handler that wants a group of kinds has to name each of them or catch
// LockWrenCoreException and tell them apart. The closing semicolon belongs to the macro, because
// the list puts nothing between its entries.
#define LOCKWREN_DECLARE_PLAIN_CORE_EXCEPTION(Name)                                                          \
    class Name final : public LockWrenCoreException {                                                        \
    public:                                                                                                  \
        explicit Name(ExceptionError error = {}) : LockWrenCoreException(std::move(error)) {}                \
        LOCKWREN_CORE_EXCEPTION_KIND_COMMON(Name)                                                            \
    };

// Makes the class of a kind with one field. Pasting builds the member name from the accessor's:
// the entry with `int, statusCode` gives a member statusCode_ and an accessor statusCode(), so a
// kind made with 403 answers 403. The value comes first and has no default, so the kind cannot be
// made without it; the cause stays optional. The accessor returns a reference into the exception
// object, so copy the value if it must outlive the handler. A type with a comma outside
// parentheses, such as a std::map, would be split into two macro arguments and needs an alias
// first.
#define LOCKWREN_DECLARE_FIELD_CORE_EXCEPTION(Name, Type, field)                                             \
    class Name final : public LockWrenCoreException {                                                        \
    public:                                                                                                  \
        explicit Name(Type value, ExceptionError error = {})                                                 \
            : LockWrenCoreException(std::move(error)), field##_(std::move(value))                            \
        {}                                                                                                   \
        const Type& field() const { return field##_; }                                                       \
        LOCKWREN_CORE_EXCEPTION_KIND_COMMON(Name)                                                            \
    private:                                                                                                 \
        Type field##_;                                                                                       \
    };

// These two lines declare all plain and field kinds. The group headings inside the lists are
// comments, which the preprocessor replaces by spaces before it expands anything, so they leave no
// trace in the classes. The lists are expanded again in core_exceptions.cpp: an entry there and
// here is the same text, so a declared kind cannot lack its three bodies. A kind belongs in
// exactly one list, as a second entry would define its class twice. DeviceWithoutPassword has to
// be defined above this point, because the class with the devices field holds a vector of it.
LOCKWREN_PLAIN_CORE_EXCEPTIONS(LOCKWREN_DECLARE_PLAIN_CORE_EXCEPTION)
LOCKWREN_FIELD_CORE_EXCEPTIONS(LOCKWREN_DECLARE_FIELD_CORE_EXCEPTION)

// Authentication at the professional server is blocked until `nextRetryDate`.
class AuthBlockedException final : public LockWrenCoreException {
public:
    using Clock = std::chrono::system_clock;

    // Takes the date as a point in time, not as a delay: a caller that was told to wait 30 seconds
    // passes Clock::now() plus 30 seconds. The date is not checked, so one that is already past is
    // accepted and simply yields zero or negative seconds later. `explicit` keeps a bare time
    // point from converting into an exception.
    explicit AuthBlockedException(Clock::time_point nextRetryDate, ExceptionError error = {})
        : LockWrenCoreException(std::move(error)), nextRetryDate_(nextRetryDate)
    {}
    // The exact date, fraction included. Compare this with the clock to decide whether the block
    // is over, since the whole seconds below lose that detail around zero.
    Clock::time_point nextRetryDate() const { return nextRetryDate_; }

    // Whole seconds from `now` until nextRetryDate, the fraction cut toward zero; negative when
    // the date is past.
    std::int64_t secondsFrom(Clock::time_point now) const;
    // Reads the clock at each call, so two calls may differ; keep the result when one number must
    // serve both a text and a timer. Zero is ambiguous because the fraction is cut toward zero on
    // both sides: with a date of 10:00:30.900, a clock at 10:00:00.000 gives 30, at 10:00:30.000
    // it gives 0 with 0.9 seconds still to wait, at 10:00:31.800 it gives 0 although the date is
    // past, and at 10:00:32.400 it gives -1. Use secondsFrom with a fixed time where the result
    // has to be repeatable.
    std::int64_t seconds() const { return secondsFrom(Clock::now()); }

    // Only declares the three overrides. Their bodies come from this kind's entry in
    // LOCKWREN_OTHER_CORE_EXCEPTIONS, so the class and that entry must be kept together: dropping
    // the entry leaves the declared functions without definitions and the program does not link.
    LOCKWREN_CORE_EXCEPTION_KIND_COMMON(AuthBlockedException)

private:
    // Kept as a date, so the remaining time stays right however long the exception is held, cloned
    // or raised again; a stored number of seconds would go stale. The clock is the system's wall
    // clock, so setting the computer's time forward or back shifts the result of seconds() by the
    // same amount.
    Clock::time_point nextRetryDate_;
};

// The last segment of a path: the bare file name, empty when the path ends with a separator.
std::string lastPathSegment(const std::filesystem::path& file);

// The kinds about one file of the previous major version: FileDoesNotExistException (it does not
// exist) and ReadFileException (it exists but cannot be read). Both keep the file's path.
#define LOCKWREN_DECLARE_FILE_CORE_EXCEPTION(Name)                                                           \
    class Name final : public LockWrenCoreException {                                                        \
    public:                                                                                                  \
        explicit Name(std::filesystem::path file, ExceptionError error = {})                                 \
            : LockWrenCoreException(std::move(error)), file_(std::move(file))                                \
        {}                                                                                                   \
        const std::filesystem::path& file() const { return file_; }                                          \
        std::string filename() const { return lastPathSegment(file_); }                                      \
        LOCKWREN_CORE_EXCEPTION_KIND_COMMON(Name)                                                            \
    private:                                                                                                 \
        std::filesystem::path file_;                                                                         \
    };

// Declares both file kinds from one macro. It has to follow the declaration of lastPathSegment,
// which the inline filename() calls. The core_exceptions.cpp expansion reaches the same two
// entries through LOCKWREN_OTHER_CORE_EXCEPTIONS, which passes its X on to this list, so a further
// file kind needs a new entry in LOCKWREN_FILE_CORE_EXCEPTIONS alone. For a file at
// "old/vault.dat", file() gives the whole path as a reference into the exception, while filename()
// builds a new string "vault.dat" at each call, which may be kept after the exception is gone.
LOCKWREN_FILE_CORE_EXCEPTIONS(LOCKWREN_DECLARE_FILE_CORE_EXCEPTION)

} // namespace lockwren
