// The sandbox's servers: the fake personal, professional and partner servers of the tests, each on
// a loopback port over HTTPS with one certificate made at start. scripts/sandbox runs it.
//
//   lockwren_sandbox_servers <private folder> [--pro-user EMAIL:PASSWORD]...
//
// Writes "certificate.pem" (the certificate the sandbox application trusts) into the folder, then
// "servers.env" (the addresses, as shell assignments) once every server listens. Prints one line
// per request (server, method, path, status; never a body) and what the professional server mails.
// A professional user may enrol with the address given; the password is what the server checks
// unlock attempts against (the fake server recomputes the answers from it).

#include "core/api/local_persistors/atomic_file.h"
#include "tests/support/fake_partner_server.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/test_https_certificate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace lockwren::testing;

struct SandboxArguments {
    QString folder;
    std::vector<std::pair<std::string, std::string>> proUsers; // e-mail, password
};

// Throws std::invalid_argument naming the fault.
SandboxArguments readArguments(const QStringList& arguments)
{
    SandboxArguments read;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--pro-user")) {
            if (++i == arguments.size()) throw std::invalid_argument("--pro-user needs EMAIL:PASSWORD");
            const QString user = arguments[i];
            const auto colon = user.indexOf(QLatin1Char(':'));
            if (colon <= 0 || colon == user.size() - 1 || !user.left(colon).contains(QLatin1Char('@')))
                throw std::invalid_argument("--pro-user needs EMAIL:PASSWORD");
            read.proUsers.emplace_back(user.left(colon).toStdString(), user.mid(colon + 1).toStdString());
        } else if (read.folder.isEmpty() && !argument.startsWith(QLatin1Char('-'))) {
            read.folder = argument;
        } else {
            throw std::invalid_argument("unknown argument " + argument.toStdString());
        }
    }
    if (read.folder.isEmpty()) throw std::invalid_argument("no folder given");
    const QFileInfo folder(read.folder);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (!folder.isDir() || folder.permissions().testAnyFlags(others))
        throw std::invalid_argument("the folder must exist and be the owner's alone (0700)");
    return read;
}

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// One line per answered request: "<server> <method> <path> <status>", then `after`.
void logRequests(LoopbackHttpServer& http, std::string server, LoopbackHttpServer::RequestObserver after = {})
{
    http.setRequestObserver(
        [server = std::move(server), after = std::move(after)](const RecordedRequest& request, int status) {
            say(server + " " + request.method + " " + request.path + " " +
                (status == 0 ? std::string("(no answer yet)") : std::to_string(status)));
            if (after) after(request, status);
        });
}

int run(const SandboxArguments& arguments)
{
    // One certificate for the three servers, made now and never kept beyond this process: its key
    // lives in this process only.
    const TestTlsIdentity identity = makeSelfSignedIdentity({QStringLiteral("127.0.0.1")});
    const QDir folder(arguments.folder);
    lockwren::saveFileAtomically(folder.filePath(QStringLiteral("certificate.pem")),
                                 identity.certificate.toPem());

    FakePersonalServer personal(identity);
    FakeProServer pro(identity);
    FakePartnerServer partner(identity);
    personal.state().registerProServer(pro.serverUrl());
    personal.state().registerPartner(partner.baseUrl());
    for (const auto& [email, password] : arguments.proUsers)
        pro.addUser(email, password);

    logRequests(personal.http(), "personal", [&personal](const RecordedRequest& request, int status) {
        if (request.path == "/api2/create-perso-vault" && status == 200)
            say("personal server: " + std::to_string(personal.state().vaults().size()) +
                " personal vault(s) registered");
    });
    logRequests(pro.http(), "pro");
    logRequests(partner.http(), "partner");
    pro.setMailObserver([](const std::string& email, const char* what, const std::string& text) {
        say("pro server mails " + email + " the " + what + " " + text);
    });

    const std::string env = "LOCKWREN_SANDBOX_PERSONAL_SERVER=" + personal.origin() +
                            "\nLOCKWREN_SANDBOX_PRO_SERVER=" + pro.serverUrl() +
                            "\nLOCKWREN_SANDBOX_PARTNER_SERVER=" + partner.baseUrl() + "\n";
    lockwren::saveFileAtomically(folder.filePath(QStringLiteral("servers.env")),
                                 QByteArray::fromStdString(env));
    say("personal server     " + personal.origin());
    say("professional server " + pro.serverUrl());
    say("partner server      " + partner.baseUrl());
    for (const auto& [email, password] : arguments.proUsers)
        say("professional user   " + email);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    try {
        return run(readArguments(QCoreApplication::arguments()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lockwren_sandbox_servers: %s\n", error.what());
        return 2;
    }
}
