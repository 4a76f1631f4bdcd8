#include "app/desktop/app_links.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/api/local_persistors/atomic_file.h"

namespace lockwren::app {
namespace {

bool isPrivateFolderOfUser(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

QString privateFolder(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        if (!QDir().mkpath(path)) return {};
        ::chmod(QFile::encodeName(path).constData(), 0700);
    }
    return isPrivateFolderOfUser(path) ? path : QString();
}

// The folder of the vault files, made 0700 when missing; empty when it is not the user's alone.
QString privateFilesFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) return {};
    try {
        ensurePrivateDirectory(folder);
    } catch (const LocalFileException&) {
        return {};
    }
    return isPrivateFolderOfUser(folder) ? folder : QString();
}

constexpr qsizetype kMaxSocketPathBytes = sizeof(sockaddr_un::sun_path);
constexpr std::chrono::milliseconds kLockRetryPause{20};
// What an ending instance answers a later launch's line with. An instance that takes the line
// answers nothing and closes the connection, as every version did.
constexpr char kEndingAnswer[] = "ending\n";
// How long an instance whose event loop is over waits for the line of a launch the system accepted.
constexpr int kLastLineWaitMs = 200;

} // namespace

std::optional<QUrl> appLinkFrom(const QString& argument)
{
    if (argument.toUtf8().size() > kMaxAppLinkBytes) return std::nullopt;
    const QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("lockwren")) return std::nullopt;
    return url;
}

std::optional<QUrl> appLinkInArguments(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (auto link = appLinkFrom(arguments[i])) return link;
    return std::nullopt;
}

std::optional<QUrl> takeAppLinkFromArguments(int argc, char** argv)
{
    std::optional<QUrl> link;
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        if (!argument) continue;
        const std::size_t length = std::strlen(argument);
        const QString text = QString::fromLocal8Bit(argument, static_cast<qsizetype>(length));
        if (!link) link = appLinkFrom(text);
        // A link too long or malformed to be taken may still hold a secret.
        if (text.contains(QStringLiteral("lockwren:"), Qt::CaseInsensitive)) std::memset(argument, 0, length);
    }
    return link;
}

QString instanceSocketFolder()
{
    // The runtime folder of the session is the user's alone; without one, a folder of our own in
    // the temporary folder, named after the user.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty() || !isPrivateFolderOfUser(base))
        return privateFolder(QDir::tempPath() + QStringLiteral("/lockwren-") + QString::number(::getuid()));
    return privateFolder(base + QStringLiteral("/lockwren"));
}

SingleInstance::SingleInstance(QString socketPath, QString lockPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), lockPath_(std::move(lockPath))
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(8);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance()
{
    stopListening();
    // Only now may a later launch take the lock and listen at the same path.
    if (lockFile_ >= 0) ::close(lockFile_);
}

QString SingleInstance::defaultSocketPath()
{
    QString folder = instanceSocketFolder();
    if (folder.isEmpty()) folder = privateFilesFolder();
    if (folder.isEmpty()) return {};
    const QString path = folder + QStringLiteral("/instance");
    // A longer path does not fit a local socket's address.
    return QFile::encodeName(path).size() < kMaxSocketPathBytes ? path : QString();
}

QString SingleInstance::defaultLockPath()
{
    const QString folder = privateFilesFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/instance.lock");
}

SingleInstance::HandOver SingleInstance::handOver(const std::optional<QUrl>& link,
                                                  std::chrono::milliseconds timeout)
{
    if (socketPath_.isEmpty()) return HandOver::unanswered;
    const int waitMs = static_cast<int>(timeout.count());
    QLocalSocket running;
    running.connectToServer(socketPath_);
    if (!running.waitForConnected(waitMs)) return HandOver::unanswered;
    const QByteArray message = (link ? link->toEncoded() : QByteArray()) + '\n';
    running.write(message);
    const bool sent = running.waitForBytesWritten(waitMs);
    // The instance closes the connection once it took the line, or answers first that it is ending.
    const QDeadlineTimer answerDeadline(waitMs);
    while (sent && !running.canReadLine() &&
           running.waitForReadyRead(static_cast<int>(answerDeadline.remainingTime()))) {
    }
    const bool ending = running.canReadLine() && running.readLine() == kEndingAnswer;
    running.disconnectFromServer();
    if (running.state() != QLocalSocket::UnconnectedState) running.waitForDisconnected(waitMs);
    if (ending) return HandOver::ending;
    // Another instance runs: this one ends either way, so two never share the vault files.
    if (!sent) std::fputs("The running instance did not take the link\n", stderr);
    return HandOver::taken;
}

bool SingleInstance::takeLock()
{
    if (lockFile_ < 0) {
        lockFile_ =
            ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFile_ < 0) return true;
    }
    // The system lets the lock go with the process, however it ends.
    return ::flock(lockFile_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::Role SingleInstance::claim(const std::optional<QUrl>& link, std::chrono::milliseconds timeout)
{
    HandOver answer = handOver(link, timeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (answer == HandOver::taken) return Role::forwarded;
        // An ending instance takes no line any more and holds the lock until its process is gone,
        // however long its vaults take to lock: this launch waits for it and runs after it. Without
        // a lock, it is gone for this launch once it stopped listening.
        const bool ending = answer == HandOver::ending;
        if (lockPath_.isEmpty() ? !ending : takeLock()) break;
        if (!ending && std::chrono::steady_clock::now() >= deadline) return Role::alreadyRunning;
        std::this_thread::sleep_for(kLockRetryPause);
        if (!ending || lockPath_.isEmpty()) answer = handOver(link, timeout);
    }
    if (socketPath_.isEmpty()) return Role::failed;
    // Nobody answers: a socket file left by an instance that ended is taken over.
    QLocalServer::removeServer(socketPath_);
    return server_.listen(socketPath_) ? Role::primary : Role::failed;
}

void SingleInstance::markEnding()
{
    ending_ = true;
}

void SingleInstance::stopListening()
{
    if (!server_.isListening()) return;
    ending_ = true;
    // No launch reaches the socket once its file is gone; the system may still hold launches that
    // connected before, which closing the server would cut off unanswered (they would take the
    // silence for a hand-over).
    ::unlink(QFile::encodeName(server_.fullServerName()).constData());
    // Each connection taken here goes to `accept` through the server's signal.
    bool none = false;
    while (server_.isListening() && !none)
        server_.waitForNewConnection(0, &none);
    for (QLocalSocket* client : server_.findChildren<QLocalSocket*>()) {
        if (client->state() == QLocalSocket::ConnectedState && !client->canReadLine())
            client->waitForReadyRead(kLastLineWaitMs);
        if (client->bytesToWrite() > 0) client->waitForBytesWritten(kLastLineWaitMs);
    }
    server_.close();
}

void SingleInstance::accept()
{
    while (QLocalSocket* client = server_.nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { serve(*client); });
        serve(*client);
    }
}

void SingleInstance::serve(QLocalSocket& client)
{
    if (!client.canReadLine()) {
        // A sender that never ends its line is cut off once it passed the limit.
        if (client.bytesAvailable() > kMaxAppLinkBytes) client.abort();
        return;
    }
    const QByteArray line = client.readLine().trimmed();
    if (ending_) {
        // Carried out now, the link would be lost with this process: the launch runs after it.
        client.write(kEndingAnswer);
        client.disconnectFromServer();
        return;
    }
    client.disconnectFromServer();
    if (line.size() > kMaxAppLinkBytes) return;
    if (line.isEmpty()) {
        Q_EMIT activationRequested();
        return;
    }
    if (auto link = appLinkFrom(QString::fromUtf8(line))) Q_EMIT linkReceived(*link);
}

} // namespace lockwren::app
