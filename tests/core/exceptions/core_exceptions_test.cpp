/*
 * Checks the whole family of core exceptions, partly at compile time and partly by making one
 * instance of each kind. The kinds come from three macro lists, which the tests expand with their
 * own macros to check inheritance, to count the kinds and to construct them. The run-time tests
 * then fix the contract that callers rely on: the text form comes from the carried error alone,
 * extra fields are reached through accessors, and copying or raising through the base keeps the
 * exact type.
 */
#include "core/exceptions/core_exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

namespace lockwren {
namespace {

using namespace std::chrono_literals;

// Every kind derives directly from the base and is final, so no kind derives from another.
#define LOCKWREN_CHECK_KIND(Name, ...)                                                                       \
    static_assert(std::is_base_of_v<LockWrenCoreException, Name> && std::is_final_v<Name>);
// The lists call the macro with different numbers of arguments, a name alone or a name with a type
// and a field. The variadic tail lets one macro serve them all.
LOCKWREN_PLAIN_CORE_EXCEPTIONS(LOCKWREN_CHECK_KIND)
LOCKWREN_FIELD_CORE_EXCEPTIONS(LOCKWREN_CHECK_KIND)
LOCKWREN_OTHER_CORE_EXCEPTIONS(LOCKWREN_CHECK_KIND)
#undef LOCKWREN_CHECK_KIND

#define LOCKWREN_COUNT_KIND(...) +1
static_assert(0 LOCKWREN_PLAIN_CORE_EXCEPTIONS(LOCKWREN_COUNT_KIND)
                  LOCKWREN_FIELD_CORE_EXCEPTIONS(LOCKWREN_COUNT_KIND)
                      LOCKWREN_OTHER_CORE_EXCEPTIONS(LOCKWREN_COUNT_KIND) == 80);
#undef LOCKWREN_COUNT_KIND

// Pairs an instance, seen through the base, with its type name as spelled in the source, so that
// kindName() can be checked against the spelling.
struct MadeKind {
    std::shared_ptr<const LockWrenCoreException> exception;
    std::string name;
};

// One instance of every kind, made with the given error.
std::vector<MadeKind> everyKind(const ExceptionError& error)
{
    std::vector<MadeKind> kinds;
// Plain kinds take the error alone, and field kinds also get a value-initialised field. The three
// kinds after them are added by hand because their constructors need particular arguments. A new
// kind of that sort needs its own line here, and both counts of 80 must be raised.
#define LOCKWREN_MAKE_PLAIN(Name) kinds.push_back({std::make_shared<Name>(error), #Name});
    LOCKWREN_PLAIN_CORE_EXCEPTIONS(LOCKWREN_MAKE_PLAIN)
#undef LOCKWREN_MAKE_PLAIN
#define LOCKWREN_MAKE_FIELD(Name, Type, field)                                                               \
    kinds.push_back({std::make_shared<Name>(Type{}, error), #Name});
    LOCKWREN_FIELD_CORE_EXCEPTIONS(LOCKWREN_MAKE_FIELD)
#undef LOCKWREN_MAKE_FIELD
    kinds.push_back({std::make_shared<AuthBlockedException>(AuthBlockedException::Clock::now(), error),
                     "AuthBlockedException"});
    kinds.push_back(
        {std::make_shared<FileDoesNotExistException>("/tmp/f", error), "FileDoesNotExistException"});
    kinds.push_back({std::make_shared<ReadFileException>("/tmp/f", error), "ReadFileException"});
    return kinds;
}

TEST(CoreExceptions, EveryKindPrintsOnlyItsError)
{
    struct Case {
        std::string_view name;
        ExceptionError error;
        std::string expected;
    };
    // No error and an empty text differ: the first prints "null", the second prints nothing. For a
    // core exception as cause the text is that exception's own text form, "expired", and not its
    // what(), which would be the kind name.
    const Case cases[] = {
        {"none", ExceptionError(), "null"},
        {"text", ExceptionError::text("Decryption unsuccessful."), "Decryption unsuccessful."},
        {"empty text", ExceptionError::text(""), ""},
        {"cause", ExceptionError::cause(std::make_exception_ptr(std::runtime_error("disk full"))),
         "disk full"},
        {"core cause",
         ExceptionError::cause(std::make_exception_ptr(OtherAPIException(ExceptionError::text("expired")))),
         "expired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kinds = everyKind(c.error);
        ASSERT_EQ(kinds.size(), 80u);
        for (const auto& kind : kinds) {
            SCOPED_TRACE(kind.name);
            EXPECT_EQ(kind.exception->toString(), c.expected);
            EXPECT_STREQ(kind.exception->kindName(), kind.name.c_str());
            // what() gives the kind name whatever the error is, so code that wants the detail has
            // to call toString().
            EXPECT_STREQ(kind.exception->what(), kind.name.c_str());
        }
    }
}

TEST(CoreExceptions, StackErrorPrintsTheFramesOfTheRaise)
{
    const VaultLockedException locked(ExceptionError::stack());
    ASSERT_EQ(locked.error().kind(), ExceptionError::Kind::stack);
    EXPECT_FALSE(locked.error().stackTrace().empty());
    const std::string text = locked.toString();
    EXPECT_NE(text, "null");
    // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
    // check.
    EXPECT_EQ(text.rfind("#0", 0), 0u) << text;
    EXPECT_NE(text.find("\n#1"), std::string::npos) << text;
}

TEST(CoreExceptions, AddedFieldsDoNotChangeTheTextForm)
{
    // A single string given to this kind fills its message field and not its error, so the text
    // form stays "null". With two strings the second becomes the error, as the shorthand test
    // shows.
    const ServerBigProblemException bigProblem("Server answered 502 Bad Gateway");
    EXPECT_EQ(bigProblem.toString(), "null");
    EXPECT_EQ(bigProblem.message(), "Server answered 502 Bad Gateway");
    EXPECT_EQ(ProDeviceRevokedException().toString(), "null");

    const CannotDeleteConnectorAccountException notDeleted(DeletionStatus::denied);
    EXPECT_EQ(notDeleted.status(), DeletionStatus::denied);
    EXPECT_EQ(ConnectorAccountConnectionRefusedException(403).statusCode(), 403);
    EXPECT_EQ(ContactMessageDecryptionException("Alice").contactName(), "Alice");
    EXPECT_EQ(NewEmailAddressException("new@example.com").newEmailAddress(), "new@example.com");
    EXPECT_EQ(UnableToDecryptProSharedVaultException("Team").sharedVaultName(), "Team");
    EXPECT_EQ(VaultNameAlreadyInUseException("Home").name(), "Home");
}

TEST(CoreExceptions, AuthBlockedSecondsCutTheFractionTowardZero)
{
    // One instant is used both to build the date and to measure from it, so the expected seconds
    // are exact and no tolerance is needed.
    const auto now = AuthBlockedException::Clock::now();
    struct Case {
        std::string_view name;
        std::chrono::microseconds offset;
        std::int64_t seconds;
    };
    // Truncation shows best on the past case: -5.2 seconds gives -5, where rounding down would
    // give -6. Anything less than a second away, on either side, gives 0.
    constexpr Case cases[] = {
        {"ahead", 90'700'000us, 90},
        {"past", -5'200'000us, -5},
        {"under a second ahead", 999'999us, 0},
        {"under a second past", -999'999us, 0},
        {"exact", 0us, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AuthBlockedException blocked(now + c.offset);
        EXPECT_EQ(blocked.nextRetryDate(), now + c.offset);
        EXPECT_EQ(blocked.secondsFrom(now), c.seconds);
        EXPECT_EQ(blocked.toString(), "null");
    }
    // seconds() takes no reference instant, so time passes between building the date and asking.
    // From 90.7 seconds the result is normally 90, and 89 after a pause of more than 0.7 seconds.
    EXPECT_NEAR(AuthBlockedException(AuthBlockedException::Clock::now() + 90'700ms).seconds(), 90, 1);
}

TEST(CoreExceptions, FilenameIsTheLastSegmentOfThePath)
{
    struct Case {
        std::string_view path, filename;
    };
    // A path that ends in a slash has an empty last segment, so the filename is empty and not
    // "dir".
    constexpr Case cases[] = {
        {"/home/user/.local/share/lockwren/vault_v5.json", "vault_v5.json"},
        {"relative/dir/name", "name"},
        {"name", "name"},
        {"/home/user/dir/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileDoesNotExistException missing{std::filesystem::path(c.path), ExceptionError::stack()};
        EXPECT_EQ(missing.filename(), c.filename);
        EXPECT_EQ(missing.file(), std::filesystem::path(c.path));
        const ReadFileException unreadable{
            std::filesystem::path(c.path),
            ExceptionError::cause(std::make_exception_ptr(std::runtime_error("Permission denied")))};
        EXPECT_EQ(unreadable.filename(), c.filename);
        EXPECT_EQ(unreadable.toString(), "Permission denied");
    }
}

TEST(CoreExceptions, ShorthandErrors)
{
    const OtherAPIException fromLiteral("bad_physical_transfer_id");
    EXPECT_EQ(fromLiteral.error().kind(), ExceptionError::Kind::text);
    EXPECT_EQ(fromLiteral.toString(), "bad_physical_transfer_id");
    EXPECT_EQ(OtherAPIException(std::string("404: Not Found")).toString(), "404: Not Found");
    // A null pointer counts as no error at all. The cast gives the argument the type const char*,
    // which a bare nullptr would not have.
    EXPECT_EQ(OtherAPIException(static_cast<const char*>(nullptr)).toString(), "null");
    try {
        // std::current_exception() returns a non-null pointer only while an exception is being
        // handled, so the object is built inside the handler.
        throw std::runtime_error("no route to host");
    } catch (...) {
        const CannotRegisterVaultException cannotRegister(std::current_exception());
        EXPECT_EQ(cannotRegister.error().kind(), ExceptionError::Kind::cause);
        EXPECT_EQ(cannotRegister.toString(), "no route to host");
    }
    EXPECT_EQ(ServerBigProblemException("page", "detail").toString(), "detail");
}

TEST(CoreExceptions, CopiesAndRaisesKeepTheExactKind)
{
    const CannotDeleteConnectorAccountException original(DeletionStatus::pending,
                                                         ExceptionError::text("why"));
    const auto copy = original.clone();
    // The copy is looked at through a cast to the concrete type; a clone cut down to the base
    // would fail here and would have lost the status.
    const auto* typed = dynamic_cast<const CannotDeleteConnectorAccountException*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->status(), DeletionStatus::pending);
    EXPECT_EQ(typed->toString(), "why");

    const LockWrenCoreException& asBase = original;
    // A plain throw of the base reference would throw a sliced base object. raise() has to throw
    // the dynamic type, so that handlers for the concrete kind still match.
    EXPECT_THROW(asBase.raise(), CannotDeleteConnectorAccountException);
}

} // namespace
} // namespace lockwren
