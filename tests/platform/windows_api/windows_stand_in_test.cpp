#include <QCoreApplication>
#include <QThread>

#include "platform/windows_api/credentials.h"
#include "platform/windows_api/cryptography.h"
#include "platform/windows_api/system_info.h"
#include "tests/plugin/windows/windows_plugin_test_support.h"

namespace lockwren::testing {
namespace {

using namespace winapi;

class WindowsStandIn : public WindowsStandInTest {};

TEST_F(WindowsStandIn, ContinuationsResumeInTheApartmentOfTheRegisteringThread)
{
    for (const auto apartment : {Apartment::SingleThreaded, Apartment::MultiThreaded}) {
        // Set before the handler is registered, since the apartment of the registering thread
        // decides where the handler resumes.
        windows().platformApartment = apartment;
        AsyncOperation<int> operation;
        // Atomic because in the multi-threaded case the handler writes it on another thread while
        // this one polls.
        std::atomic<QThread*> resumedOn{nullptr};
        operation.Completed([&](const AsyncOperation<int>& done, AsyncStatus status) {
            EXPECT_EQ(status, AsyncStatus::Completed);
            EXPECT_EQ(done.GetResults(), 7);
            resumedOn = QThread::currentThread();
        });
        operation.complete(7);
        if (apartment == Apartment::SingleThreaded) {
            EXPECT_EQ(resumedOn.load(), nullptr); // never inside complete()
        }
        ASSERT_TRUE(processEventsUntil([&] { return resumedOn.load() != nullptr; }));
        if (apartment == Apartment::SingleThreaded)
            EXPECT_EQ(resumedOn.load(), QCoreApplication::instance()->thread());
        else
            EXPECT_NE(resumedOn.load(), QCoreApplication::instance()->thread());
    }
    // A cancelled operation has no result to hand out, so asking for one throws.
    AsyncOperation<int> cancelled;
    cancelled.cancel();
    EXPECT_THROW(cancelled.GetResults(), HResultError);
}

TEST_F(WindowsStandIn, VersionVerificationComparesTheThreeFieldsAsOneVersion)
{
    struct Case {
        DWORD major, minor, servicePack;
        bool atLeast10;
    };
    // The major number decides first: 6.3 is refused although its minor 3 is above the wanted 0.
    // Version 10.0 with service pack 2 passes, being later than 10.0 with none.
    const Case cases[] = {
        {10, 0, 0, true}, {11, 0, 0, true}, {6, 3, 0, false}, {6, 1, 1, false}, {10, 0, 2, true}};
    for (const auto& c : cases) {
        {
            std::lock_guard lock(windows().system.mutex);
            windows().system.majorVersion = c.major;
            windows().system.minorVersion = c.minor;
            windows().system.servicePackMajor = c.servicePack;
        }
        // Zeroed, so the minor version and service pack wanted are 0 and the question is "10.0.0
        // or later".
        OSVERSIONINFOEXW wanted{};
        wanted.dwMajorVersion = 10;
        // Each call adds the condition of one field to the mask it is given, so the result has to
        // be fed into the next call.
        std::uint64_t mask = 0;
        for (const DWORD field : {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR})
            mask = VerSetConditionMask(mask, field, VER_GREATER_EQUAL);
        EXPECT_EQ(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                                     mask) != 0,
                  c.atLeast10)
            << c.major << "." << c.minor;
    }
}

TEST_F(WindowsStandIn, ModuleFileNameIsCutToTheBuffer)
{
    {
        std::lock_guard lock(windows().system.mutex);
        windows().system.executablePath = std::string(300, 'x');
    }
    char buffer[260];
    // The 300 characters do not fit: 259 and the terminating zero fill the buffer. The return
    // value is then the buffer size, and the last error tells the cut.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 260), 260u);
    EXPECT_EQ(std::string(buffer).size(), 259u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    windows().system.moduleFileNameError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 260), 0u);
}

TEST_F(WindowsStandIn, CredentialManagerReadsWhatItWroteAndReportsMissingEntries)
{
    std::u16string target = u"LockWren:k";
    std::uint8_t blob[] = {'v', 0};
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlob = blob;
    // The size counts bytes, including the zero: a blob is not a string that ends at its first
    // zero.
    credential.CredentialBlobSize = 2;
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&credential, 0));
    CREDENTIALW* read = nullptr;
    ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &read));
    EXPECT_EQ(read->CredentialBlobSize, 2u);
    EXPECT_EQ(read->CredentialBlob[0], 'v');
    // The entry read belongs to the caller until it is freed here; the count of outstanding
    // allocations below would otherwise not be 0.
    CredFree(read);
    EXPECT_TRUE(CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0));
    // The entry is already gone, so a second delete fails and sets the last error.
    EXPECT_FALSE(CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    EXPECT_EQ(windows().legacyCredentials.outstandingAllocations, 0);

    // The PasswordVault's "not found".
    try {
        PasswordVault().Retrieve(u"LockWren", u"none");
        ADD_FAILURE() << "no failure";
    } catch (const HResultError& e) {
        EXPECT_EQ(e.code(), HRESULT_ELEMENT_NOT_FOUND);
    }
}

TEST_F(WindowsStandIn, Base64IsStrict)
{
    EXPECT_EQ(CryptographicBuffer::DecodeFromBase64String(u"YWJj"), (IBuffer{'a', 'b', 'c'}));
    EXPECT_EQ(CryptographicBuffer::DecodeFromBase64String(u"YQ=="), (IBuffer{'a'}));
    EXPECT_EQ(CryptographicBuffer::EncodeToBase64String(IBuffer{'a'}), u"YQ==");
    // In order: padding left out, too much padding, a character after the padding, the two
    // characters of the URL-safe alphabet, and a space inside the text.
    for (const std::u16string& bad : {std::u16string(u"YQ"), std::u16string(u"Y==="), std::u16string(u"YQ=a"),
                                      std::u16string(u"Y-_a"), std::u16string(u"YW Jj")})
        EXPECT_THROW(CryptographicBuffer::DecodeFromBase64String(bad), HResultError);
}

} // namespace
} // namespace lockwren::testing
