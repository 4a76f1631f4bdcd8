/*
 * Checks the repair of lists in which several records share an identifier, for internet accounts
 * and for secure codes. The first record under an identifier keeps it, a later exact copy is
 * dropped, and a later record that differs in any field stays in its place under a fresh
 * identifier. Counter supplies those identifiers and records how many were asked for, so the tests
 * also show that none is used up without need.
 */
#include "core/model/same_id_repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lockwren {
namespace {

// A document's element counter: hands out "100", "101", ... and counts its calls.
struct Counter {
    int calls = 0;
    // The returned function refers to this counter and must not outlive it. The old count makes
    // the identifier: the first call gives "100" and leaves calls at 1.
    NextElementID next()
    {
        return [this] { return std::to_string(100 + calls++); };
    }
};

InternetAccountDTO account(std::string id, std::vector<std::string> urls, std::string password = "pw",
                           std::string parentID = "0_0", std::optional<std::string> totp = std::nullopt)
{
    return InternetAccountDTO(std::move(id), std::move(parentID), "mail", std::move(urls), "me",
                              std::move(password), "note", std::move(totp));
}

// Copies all the other fields, so an expected record differs from its source in the identifier
// alone.
InternetAccountDTO withId(const InternetAccountDTO& a, std::string id)
{
    return InternetAccountDTO(std::move(id), a.parentID(), a.name(), a.urls(), a.login(), a.password(),
                              a.note(), a.totp());
}

TEST(SameIdRepair, ListWithoutDuplicatesComesBackUnchanged)
{
    Counter counter;
    // Equal urls under different identifiers are no duplicates; records are compared only when
    // they share an identifier.
    const std::vector<InternetAccountDTO> accounts = {account("1", {"a"}), account("2", {"a"}),
                                                      account("3", {})};
    EXPECT_EQ(fixSameIdInInternetAccountList(accounts, counter.next()), accounts);
    EXPECT_EQ(counter.calls, 0);
}

TEST(SameIdRepair, ExactCopiesAreDroppedWithoutUsingAnIdentifier)
{
    Counter counter;
    const auto a = account("5", {"a", "b"});
    const auto other = account("6", {});
    // The first a stays where it was and the two later copies go, so other is still second.
    EXPECT_EQ(fixSameIdInInternetAccountList({a, other, a, a}, counter.next()),
              (std::vector<InternetAccountDTO>{a, other}));
    EXPECT_EQ(counter.calls, 0);
}

TEST(SameIdRepair, AnyDifferenceIsKeptUnderAFreshIdentifierInPlace)
{
    Counter counter;
    const auto a = account("5", {"a", "b"});
    // Same name, login, password and note, URLs in another order, another folder and another TOTP
    // secret: the folder and the secret are the user's data, so this is not a copy.
    const auto b = account("5", {"b", "a"}, "pw", "f9", "JBSWY3DP");
    const auto c = account("5", {"a", "b"}, "other password");
    const auto d = account("7", {});
    const std::vector<InternetAccountDTO> input = {a, b, d, c};

    const auto repaired = fixSameIdInInternetAccountList(input, counter.next());

    // Identifiers are handed out in list order: b gets 100 and c gets 101, while d between them
    // keeps its own.
    EXPECT_EQ(repaired, (std::vector<InternetAccountDTO>{a, withId(b, "100"), d, withId(c, "101")}));
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(input[1].id(), "5"); // the input is left as it was
}

TEST(SameIdRepair, UrlsCountedAsAMultisetAreNotEnough)
{
    // The pairs defeat looser comparisons: the first has equal length and the same distinct urls,
    // the second differs only in order, the third only in how often a occurs.
    for (const auto& [first, second] :
         std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
             {{"a", "a", "b"}, {"a", "b", "b"}}, {{"a", "b"}, {"b", "a"}}, {{"a"}, {"a", "a"}}}) {
        // A new counter for each pair, so the fresh identifier is 100 every time.
        Counter counter;
        const auto repaired =
            fixSameIdInInternetAccountList({account("5", first), account("5", second)}, counter.next());
        // Has to stop the test on failure, because the next line reads the second record.
        ASSERT_EQ(repaired.size(), 2u);
        EXPECT_EQ(repaired[1], account("100", second));
        EXPECT_EQ(counter.calls, 1);
    }
}

TEST(SameIdRepair, ComparesWithTheFirstRecordKeptUnderTheIdentifier)
{
    Counter counter;
    const auto a = account("5", {"a"});
    const auto c = account("5", {"a"}, "other");
    // The second c differs from a, the record kept under "5", so it gets its own identifier too.
    EXPECT_EQ(fixSameIdInInternetAccountList({a, c, c}, counter.next()),
              (std::vector<InternetAccountDTO>{a, withId(c, "100"), withId(c, "101")}));
}

TEST(SameIdRepair, SecureCodes)
{
    Counter counter;
    const SecureCodeDTO a("3", "0_0", "door", "1234", std::nullopt);
    // Differs from a in its folder alone, which is enough for it to be kept as a record of its
    // own.
    const SecureCodeDTO movedCopy("3", "f1", "door", "1234", std::nullopt);
    const SecureCodeDTO otherNote("3", "0_0", "door", "1234", "back door");
    const SecureCodeDTO unique("4", "0_0", "safe", "0000", std::nullopt);

    // The second a is dropped, so the records after it move up by one; movedCopy takes 100 and
    // otherNote 101.
    const auto repaired = fixSameIdInSecureCodeList({a, a, movedCopy, unique, otherNote}, counter.next());

    EXPECT_EQ(repaired,
              (std::vector<SecureCodeDTO>{a, SecureCodeDTO("100", "f1", "door", "1234", std::nullopt), unique,
                                          SecureCodeDTO("101", "0_0", "door", "1234", "back door")}));
    EXPECT_EQ(counter.calls, 2);
}

} // namespace
} // namespace lockwren
