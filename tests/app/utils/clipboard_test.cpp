/*
 * Runs copyToClipboard against an in-memory clipboard and checks both what was written and what
 * the user was told. Each test puts a PlainClipboard behind a LockWrenCoreSecureClipboard, passes
 * the callbacks of a Toasts, and runs the task to its end before looking at either. The cases are
 * a copy that succeeds, a missing value and a platform that copies nothing.
 */
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"

#include "app/utils/clipboard.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"

namespace lockwren {
namespace {

// Keeps each text in order rather than just the latest, so a test can tell one write from several
// or from none; the flag passed along with the text is ignored.
class PlainClipboard : public SystemClipboard {
public:
    std::vector<std::string> copies;
    void setText(const std::string& text, bool) override { copies.push_back(text); }
    std::optional<std::string> text() const override
    {
        return copies.empty() ? std::nullopt : std::optional(copies.back());
    }
};

struct Toasts {
    QStringList errors;
    QStringList infos;
    ClipboardFeedback feedback()
    {
        // Both callbacks capture `this`, so the Toasts must outlive the task that reports through
        // them.
        return {[this](const QString& text) { errors << text; },
                [this](const QString& text) { infos << text; }};
    }
};

TEST(CopyToClipboard, ReportsTheCopyWithItsLabel)
{
    PlainClipboard system;
    LockWrenCoreSecureClipboard clipboard(system);
    Toasts toasts;
    testing::runTask(copyToClipboard(QStringLiteral("john"), Language::fr, QStringLiteral("Identifiant"),
                                     false, true, &clipboard, toasts.feedback()));
    EXPECT_EQ(system.copies, std::vector<std::string>{"john"});
    // The label opens the message and the language picks the rest; fromUtf8 keeps the accented
    // letter intact.
    EXPECT_EQ(toasts.infos, QStringList{QString::fromUtf8("Identifiant copié dans le presse-papier")});
    EXPECT_TRUE(toasts.errors.isEmpty());
}

TEST(CopyToClipboard, NoValueTouchesNothing)
{
    PlainClipboard system;
    LockWrenCoreSecureClipboard clipboard(system);
    Toasts toasts;
    testing::runTask(copyToClipboard(std::nullopt, Language::en, QStringLiteral("Password"), true, true,
                                     &clipboard, toasts.feedback()));
    EXPECT_TRUE(system.copies.empty());
    EXPECT_TRUE(toasts.infos.isEmpty() && toasts.errors.isEmpty());
}

TEST(CopyToClipboard, AFailedCopyShowsTheClipboardError)
{
    // The platform instance is shared by the whole process, so the guard is declared before it is
    // replaced and, being first, is destroyed last.
    testing::PlatformInstanceGuard guard;
    LockwrenCorePlatform::setInstance(std::make_shared<MethodChannelLockwrenCore>()); // copies nothing
    PlainClipboard system;
    LockWrenCoreSecureClipboard clipboard(system);
    Toasts toasts;
    testing::runTask(copyToClipboard(QStringLiteral("s3cret"), Language::en, QStringLiteral("Password"), true,
                                     true, &clipboard, toasts.feedback()));
    EXPECT_EQ(toasts.errors, QStringList{QStringLiteral(
                                 "Could not copy content to clipboard.: An unexpected error occurred.")});
    // A failed copy must not be announced as done as well.
    EXPECT_TRUE(toasts.infos.isEmpty());
}

} // namespace
} // namespace lockwren
