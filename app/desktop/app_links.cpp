#include "app/desktop/app_links.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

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

QString instanceSocketFolder()
{
    // The runtime folder of the session is the user's alone; without one, a folder of our own in
    // the temporary folder, named after the user.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty() || !isPrivateFolderOfUser(base))
        return privateFolder(QDir::tempPath() + QStringLiteral("/lockwren-") + QString::number(::getuid()));
    return privateFolder(base + QStringLiteral("/lockwren"));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath))
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(8);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    const QString folder = instanceSocketFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/instance");
}

SingleInstance::Role SingleInstance::claim(const std::optional<QUrl>& link, std::chrono::milliseconds timeout)
{
    if (socketPath_.isEmpty()) return Role::failed;
    QLocalSocket running;
    running.connectToServer(socketPath_);
    if (running.waitForConnected(static_cast<int>(timeout.count()))) {
        const QByteArray message = (link ? link->toEncoded() : QByteArray()) + '\n';
        running.write(message);
        const bool sent = running.waitForBytesWritten(static_cast<int>(timeout.count()));
        running.disconnectFromServer();
        if (running.state() != QLocalSocket::UnconnectedState)
            running.waitForDisconnected(static_cast<int>(timeout.count()));
        // Another instance runs: this one ends either way, so two never share the vault files.
        if (!sent) std::fputs("The running instance did not take the link\n", stderr);
        return Role::forwarded;
    }
    // Nobody answers: a socket file left by an instance that ended is taken over.
    QLocalServer::removeServer(socketPath_);
    return server_.listen(socketPath_) ? Role::primary : Role::failed;
}

void SingleInstance::accept()
{
    while (QLocalSocket* client = server_.nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        auto read = [this, client] {
            if (!client->canReadLine()) {
                // A sender that never ends its line is cut off once it passed the limit.
                if (client->bytesAvailable() > kMaxAppLinkBytes) client->abort();
                return;
            }
            const QByteArray line = client->readLine().trimmed();
            client->disconnectFromServer();
            if (line.size() > kMaxAppLinkBytes) return;
            if (line.isEmpty()) {
                Q_EMIT activationRequested();
                return;
            }
            if (auto link = appLinkFrom(QString::fromUtf8(line))) Q_EMIT linkReceived(*link);
        };
        connect(client, &QLocalSocket::readyRead, this, read);
        read();
    }
}

} // namespace lockwren::app
