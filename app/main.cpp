#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "core/build_settings.h"

// Until the application shell exists, the program starts the core layers that exist and exits.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("LockWren"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(lockwren::build::kAppVersion));
    std::printf("LockWren %s: core started; the application shell is not built yet.\n",
                lockwren::build::kAppVersion);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
