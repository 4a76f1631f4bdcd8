// The fake personal server as a process of its own, for the process-kill run: it serves the fake
// server's state over HTTPS on 127.0.0.1, writes its certificate (PEM) to the path it is given,
// prints "port <n>" once it listens, and keeps its state in memory until it is stopped.
//
//     perso_kill_server <certificate output path>

#include "core/api/local_persistors/atomic_file.h"
#include "tests/support/fake_personal_server.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>

using namespace lockwren;
using namespace lockwren::testing;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: perso_kill_server <certificate output path>\n";
        return 2;
    }
    const auto identity = makeSelfSignedIdentity();
    saveFileAtomically(QString::fromLocal8Bit(argv[1]), identity.certificate.toPem());

    FakePersonalServerState state;
    LoopbackHttpServer http(identity);
    http.setFallback([&state](const RecordedRequest& request) { return answerFromState(state, request); });
    // The log of requests is of no use here: it would only grow over a long run.
    QTimer trim;
    QObject::connect(&trim, &QTimer::timeout, [&http] { http.clearRequests(); });
    trim.start(5000);

    std::cout << "port " << http.port() << std::endl;
    return app.exec();
}
