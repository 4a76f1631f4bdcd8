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

// The user's own folder for the instance socket, made 0700 when missing; a folder that is not the
// user's or that others may enter is refused (empty text).
QString instanceSocketFolder();

// One instance owns the vault files: the first launch listens on a local socket in the user's
// 0700 folder; a later launch hands its link (or, without a link, only a request to show the
// window) to it and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, forwarded, failed };

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Before the event loop runs: reaches the running instance and hands it `link`, or else
    // becomes the running instance and listens.
    Role claim(const std::optional<QUrl>& link,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

    static QString defaultSocketPath();

Q_SIGNALS:
    // A later launch's link.
    void linkReceived(const QUrl& link);
    // A later launch without link: the window should come forward.
    void activationRequested();

private:
    void accept();

    QString socketPath_;
    QLocalServer server_;
};

} // namespace lockwren::app
