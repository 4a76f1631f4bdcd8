#include <QApplication>
#include <QLocale>

#include "app/app_shell.h"
#include "core/build_settings.h"
#include "platform/state/provider_container.h"

// The window with the shell's layers and routes. The start routine (core initialisation, the values
// the container is supplied with, the error reporter) comes with its own work.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LockWren"));
    QApplication::setApplicationVersion(QString::fromLatin1(lockwren::build::kAppVersion));
    lockwren::state::ProviderContainer container;
    lockwren::app::AppShell shell(container, lockwren::app::chooseLanguage(QLocale::system().uiLanguages()));
    shell.resize(1024, 720);
    shell.show();
    return app.exec();
}
