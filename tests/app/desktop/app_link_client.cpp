// A later launch, reduced to its hand-over: app_link_client <socket> [link]. Exits 0 once the link
// went to the running instance, 1 when it became the running instance itself. It takes the link as
// the application does, before anything else reads the arguments. With APP_LINK_CLIENT_HOLD set
// it writes its role ("forwarded" or "primary") on its output, then stays until its input closes,
// so that a test can look at the process while it runs. APP_LINK_CLIENT_LOCK names the instance
// lock the application holds in its files folder (none by default).
#include "app/desktop/app_links.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    const auto link = lockwren::app::takeAppLinkFromArguments(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) return 2;
    lockwren::app::SingleInstance instance(arguments[1], qEnvironmentVariable("APP_LINK_CLIENT_LOCK"));
    const bool forwarded = instance.claim(link) == lockwren::app::SingleInstance::Role::forwarded;
    if (std::getenv("APP_LINK_CLIENT_HOLD")) {
        std::puts(forwarded ? "forwarded" : "primary");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
    }
    return forwarded ? 0 : 1;
}
