// A later launch, reduced to its hand-over: app_link_client <socket> [link]. Exits 0 once the link
// went to the running instance, 1 when it became the running instance itself.
#include "app/desktop/app_links.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) return 2;
    lockwren::app::SingleInstance instance(arguments[1]);
    const auto link = lockwren::app::appLinkInArguments(arguments.mid(1));
    return instance.claim(link) == lockwren::app::SingleInstance::Role::forwarded ? 0 : 1;
}
