/*
 * Checks how two key pair persistors keep a vault's key pair as JSON, in one file per vault index
 * and kind of pair, with the public half readable and the private half in protected form. The
 * tests build persistors over the fixture's temporary directory, run their coroutines to the end
 * with runTask and then look at the file or directory itself. Files with a plain private half,
 * damaged files and a missing key storage are covered too.
 */
#include "core/api/local_persistors/key_pair_persistors.h"
#include "tests/core/api/local_persistors/persistence_fixture.h"

#include <nlohmann/json.hpp>

namespace lockwren::testing {
namespace {

using Json = nlohmann::ordered_json;

class KeyPairsTest : public PersistenceTest {
protected:
    std::shared_ptr<SecretProtector> protector_ = makeInMemorySecretProtector();
};

TEST_F(KeyPairsTest, RoundTripWithThePrivateHalfProtected)
{
    ProDeviceAuthenticationKeyPairPersistor authentication(files(), protector_);
    ProDevicePasswordBackupKeyPairPersistor backup(files(), protector_);
    EXPECT_FALSE(runTask(authentication.get(2)).has_value());

    const Base64KeyPair signing("cHVibGlj", "cHJpdmF0ZSBzaWduaW5n");
    const Base64KeyPair box("Ym94IHB1YmxpYw==", "Ym72RCNsdCMsaIK=");
    runTask(authentication.set(2, signing));
    runTask(backup.set(2, box));
    EXPECT_EQ(runTask(authentication.get(2)), signing);
    EXPECT_EQ(runTask(backup.get(2)), box);
    EXPECT_FALSE(runTask(backup.get(3)).has_value());

    // Parsed as ordered_json, which keeps the order of the file, so begin() is the key written
    // first. The sorted default type of the library would put "private" first whatever the file
    // holds.
    const auto stored = Json::parse(*fileText("v6-vault2.deviceAuthenticationKeyPair.txt"));
    EXPECT_EQ(stored.begin().key(), "public");
    EXPECT_EQ(stored["public"], "cHVibGlj");
    EXPECT_TRUE(SecretProtector::isProtectedForm(stored["private"].get<std::string>()));
    // Searches the raw text instead of one field, so a plain copy of the private half anywhere in
    // the file fails the test.
    EXPECT_EQ(fileText("v6-vault2.devicePasswordBackupKeyPair.txt")->find("Ym72RCNsdCMsaIK="),
              std::string::npos);
}

TEST_F(KeyPairsTest, PlainFilesOfEarlierBuildsStayReadable)
{
    writeFile("v6-vault4.devicePasswordBackupKeyPair.txt", R"({"public":"cHVi","private":"cHJpdg=="})");
    ProDevicePasswordBackupKeyPairPersistor backup(files(), protector_);
    EXPECT_EQ(runTask(backup.get(4)), Base64KeyPair("cHVi", "cHJpdg=="));
    // Reading leaves nothing to convert the file; storing the same pair again is what replaces the
    // plain private half.
    runTask(backup.set(4, *runTask(backup.get(4))));
    EXPECT_EQ(fileText("v6-vault4.devicePasswordBackupKeyPair.txt")->find("cHJpdg=="), std::string::npos);
    EXPECT_EQ(runTask(backup.get(4)), Base64KeyPair("cHVi", "cHJpdg=="));
}

TEST_F(KeyPairsTest, DamagedFilesFailWithoutQuotingThem)
{
    ProDeviceAuthenticationKeyPairPersistor authentication(files(), protector_);
    // The last one nests far past the parser's cap: a clear failure, not a stack overflow.
    const std::string deep = R"({"public":"a","private":"c2VjcmV0","x":)" + std::string(100000, '[');
    for (const std::string& bad :
         {std::string(R"({"public":"a","private":"c2VjcmV0)"), std::string(R"(["a","b"])"),
          std::string(R"({"public":"a"})"), std::string(R"({"public":"a","private":7})"), deep}) {
        // Cut to 60 characters because the nested case is more than 100,000 characters long.
        SCOPED_TRACE(bad.substr(0, 60));
        writeFile("v6-vault1.deviceAuthenticationKeyPair.txt", bad);
        try {
            runTask(authentication.get(1));
            ADD_FAILURE() << "read a damaged key pair";
        } catch (const std::exception& error) {
            // Parse errors of nlohmann::json quote the last token read, which in the case cut off
            // inside the private half is the secret itself.
            EXPECT_EQ(std::string(error.what()).find("c2VjcmV0"), std::string::npos);
        }
    }
}

TEST_F(KeyPairsTest, NoProtectedStorageMeansNothingWritten)
{
    auto store = std::make_shared<InMemoryWrappingKeyStore>();
    store->setAvailable(false);
    ProDeviceAuthenticationKeyPairPersistor authentication(files(),
                                                           std::make_shared<SealingSecretProtector>(store));
    EXPECT_THROW(runTask(authentication.set(1, Base64KeyPair("a", "b"))), SecretProtectionException);
    // An empty directory shows that protecting the private half comes before any writing: not even
    // the public half is stored.
    EXPECT_TRUE(fileNames().isEmpty());
}

} // namespace
} // namespace lockwren::testing
