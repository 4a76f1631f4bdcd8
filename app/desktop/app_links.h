#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace lockwren::app {

// Where links into the application ("lockwren:" addresses) go once they reached the running
// instance. The dispatcher that acts on them implements it.
class AppLinkReceiver {
public:
    virtual ~AppLinkReceiver() = default;
    virtual void receiveAppLink(const QUrl& link) = 0;
};

// The longest link accepted, in bytes; anything longer is dropped.
inline constexpr qsizetype kMaxAppLinkBytes = 8192;

// A "lockwren:" link of acceptable size, read strictly; none for anything else (another scheme, a
// command-line option, text that does not read).
std::optional<QUrl> appLinkFrom(const QString& argument);

// The first argument after the program's name that is a link into the application.
std::optional<QUrl> appLinkInArguments(const QStringList& arguments);

// The launch's link, read straight from `main`'s arguments before anything else copies them; then
// every argument after the program's name that holds a link is overwritten where it lies. A link
// may carry a secret (a browser's key), and the arguments of a process are readable by every local
// user for as long as it runs: they keep the program's name and lose the link.
std::optional<QUrl> takeAppLinkFromArguments(int argc, char** argv);

// The user's own folder for the instance socket, made 0700 when missing; a folder that is not the
// user's or that others may enter is refused (empty text).
QString instanceSocketFolder();

// One instance owns the vault files: the first launch holds a lock in the private files folder for
// as long as it runs and listens on a local socket in a 0700 folder of the user's; a later launch
// hands its link (or, without a link, only a request to show the window) to it and ends. An
// instance that is ending answers a later launch so instead of taking its line: the launch then
// waits for the lock, that is for the ending process to be gone, and runs in its place.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,
        forwarded,
        // The lock is this instance's but it cannot listen: later launches will not reach it.
        failed,
        // Another instance holds the lock and does not answer: this launch must end.
        alreadyRunning,
    };

    // An empty lock path: no lock, the socket alone decides.
    explicit SingleInstance(QString socketPath, QString lockPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Before the event loop runs: reaches the running instance and hands it `link`, or else takes
    // the lock and becomes the running instance and listens. While another instance holds the
    // lock without answering (it may be starting), it tries again for up to `timeout`.
    Role claim(const std::optional<QUrl>& link,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

    // The application is ending (its vaults may take minutes to lock): from now on no link or
    // activation request is taken, each later launch is answered that this instance is ending.
    void markEnding();
    bool ending() const { return ending_; }
    // The event loop is over: the socket goes, so that no later launch reaches it, and the launches
    // the system took that were not answered yet are answered as by an ending instance. Also done
    // on destruction.
    void stopListening();

    // The session's runtime folder, else the temporary one, else the private files folder.
    static QString defaultSocketPath();
    // In the private files folder, which the vault files share.
    static QString defaultLockPath();

Q_SIGNALS:
    // A later launch's link.
    void linkReceived(const QUrl& link);
    // A later launch without link: the window should come forward.
    void activationRequested();

private:
    enum class HandOver { unanswered, taken, ending };

    void accept();
    // Reads a later launch's line and carries it out, or answers it that this instance is ending.
    void serve(QLocalSocket& client);
    HandOver handOver(const std::optional<QUrl>& link, std::chrono::milliseconds timeout);
    // False when another instance holds the lock; true when it is this one's, or when no lock can
    // be had at all (an unreadable folder), as without a lock path.
    bool takeLock();

    QString socketPath_;
    QString lockPath_;
    int lockFile_ = -1;
    bool ending_ = false;
    QLocalServer server_;
};

} // namespace lockwren::app
