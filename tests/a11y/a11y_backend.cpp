// The world the app sees in the accessibility tests, in one process beside
// it: a loopback stand-in for the Tessarine service whose tunnel runs and
// shakes hands, a real nats-server answering the device list on the
// lighthouse's address, the service binary's stand-in, and a settings file
// holding a configuration and the allowed devices. Everything listens on
// loopback addresses only; the device addresses are loopback addresses too,
// so the app's pings stay on this machine.
//
//   a11y_backend --settings FILE --lighthouse 127.X.Y.1
//
// The devices are on the lighthouse's /24; the server's own device is the
// lighthouse.
// It prints "ready " and a line of JSON with "serviceUrl" and "binaryDir",
// and runs until its standard input closes (its parent went, however that
// happened), then stops nats-server and removes what it made.
#include "core/json.h"
#include "support/nats_server_fixture.h"
#include "support/scriptable_service.h"

#include "services/allowed_devices.h"
#include "services/config_service.h"
#include "services/tessarine_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

using namespace halvex;
using namespace halvex::test;

namespace {

Json message(const QString& text)
{
    return Json{{"message", text.toStdString()}};
}

// A tunnel log line as nebula writes it when a handshake completes, stamped now.
QString handshakeLine()
{
    return u"time=\"" + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
           u"\" level=info msg=\"Handshake message received\" certName=halvex vpnIp=" + u"127.0.0.1";
}

QString address(const QString& prefix, int last)
{
    return prefix.section(u'.', 0, 2) + u'.' + QString::number(last);
}

class StandInService final
{
public:
    explicit StandInService(const QString& devicePrefix)
        : m_devices(devicePrefix)
    {
    }

    bool start()
    {
        if (!m_service.start()) {
            return false;
        }
        m_service.setReply(u"/version"_qs, ScriptedReply::json(200, message(u"12"_qs)));
        m_service.setReply(u"/config"_qs, ScriptedReply::json(200, message(u"ok"_qs)));
        m_service.setReply(u"/config?setting=auto-connect"_qs,
                           ScriptedReply::json(200, message(u"auto-connect=false"_qs)));
        m_service.setReply(u"/start"_qs, ScriptedReply::json(200, message(u"started"_qs)));
        m_service.setReply(u"/stop"_qs, ScriptedReply::json(200, message(u"stopped"_qs)));
        Json tunnels{{"tunnels",
                      Json::array({Json{{"vpnIp", address(m_devices, 5).toStdString()},
                                        {"direct", false},
                                        {"relays", Json::array({address(m_devices, 1).toStdString()})}},
                                   Json{{"vpnIp", address(m_devices, 7).toStdString()},
                                        {"direct", true},
                                        {"currentRemote", "192.0.2.7:4242"}}})}};
        m_service.setReply(u"/tunnels"_qs, ScriptedReply::json(200, Json{{"data", tunnels.dump()}}));
        // The tunnel runs already when the app starts, and runs again after
        // every start; each start shakes hands anew.
        runTunnel(true);
        QObject::connect(&m_service, &ScriptableService::requestReceived, [this](const RecordedRequest& request) {
            if (request.target == u"/start") {
                runTunnel(true);
            } else if (request.target == u"/stop") {
                runTunnel(false);
            }
        });
        return true;
    }

    QUrl baseUrl() const { return m_service.baseUrl(); }

private:
    void runTunnel(bool running)
    {
        m_service.setReply(u"/status"_qs,
                           ScriptedReply::json(200, message(running ? u"connected"_qs : u"disconnected"_qs)));
        if (running) {
            m_log << handshakeLine();
        }
        Json body = message(u"ok"_qs);
        body["data"] = m_log.join(u'\n').toStdString();
        m_service.setReply(u"/logs"_qs, ScriptedReply::json(200, body));
    }

    QString m_devices;
    ScriptableService m_service;
    QStringList m_log;
};

QByteArray deviceList(const QString& prefix)
{
    const auto device = [&prefix](int last, const char* name) {
        return Json{{"ip", address(prefix, last).toStdString()}, {"name", name}};
    };
    Json halvex = device(1, "halvex");
    halvex["isLighthouse"] = true;
    halvex["isRelay"] = true;
    Json office = device(5, "office-desktop");
    office["user"] = "ada";
    Json build = device(7, "build-box");
    build["isExitNode"] = true;
    // This machine's own entry, which the list leaves out.
    Json self = device(100, NatsServerFixture::deviceUser);
    return QByteArray::fromStdString(Json::array({halvex, office, build, self}).dump());
}

QString configuration(const QString& lighthouse)
{
    // A site without endpoints: connecting probes and resolves nothing.
    return QStringLiteral("pki:\n"
                          "  ca: CA\n"
                          "  cert: CERT\n"
                          "  key: KEY\n"
                          "static_host_map:\n"
                          "  \"home.example.net\": []\n"
                          "lighthouse:\n"
                          "  hosts:\n"
                          "    - \"%1\"\n"
                          "tsrn_api_key: \"%2\"\n"
                          "tsrn_device_name: \"%3\"\n")
        .arg(lighthouse,
             QString::fromLatin1(NatsServerFixture::devicePassword),
             QString::fromLatin1(NatsServerFixture::deviceUser));
}

bool isLoopback(const QString& text)
{
    const QHostAddress address(text);
    return !address.isNull() && address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption settingsOption(u"settings"_qs, u"The app's settings file."_qs, u"file"_qs);
    const QCommandLineOption lighthouseOption(u"lighthouse"_qs, u"The lighthouse's loopback address."_qs, u"ip"_qs);
    parser.addOptions({settingsOption, lighthouseOption});
    parser.process(application);
    QTextStream err(stderr);
    const QString lighthouse = parser.value(lighthouseOption);
    if (parser.value(settingsOption).isEmpty() || !isLoopback(lighthouse) || !lighthouse.endsWith(u".1")) {
        err << "a11y_backend needs --settings and a loopback --lighthouse address ending in .1\n";
        return 2;
    }
    const QString devices = lighthouse;

    ConfigService::setStorePath(parser.value(settingsOption));
    ConfigService::saveConfig(configuration(lighthouse));
    AllowedDevices allowed;
    allowed.set(u"office-desktop"_qs, true);
    allowed.set(u"build-box"_qs, false);
    ConfigService::saveAllowedDevices(allowed);

    NatsServerFixture nats(lighthouse, NatsFetchSettings::defaultPort);
    if (!nats.isRunning()) {
        err << "nats-server: " << nats.error() << '\n';
        return 1;
    }
    NatsResponder responder(lighthouse, nats.port(), TessarineService::devicesSubject);
    if (!responder.isReady()) {
        err << "the device-list responder could not subscribe\n";
        return 1;
    }
    responder.answerWith(deviceList(devices));

    StandInService service(devices);
    if (!service.start()) {
        err << "the stand-in service could not listen\n";
        return 1;
    }

    // The service binary's stand-in, where the app looks for the shipped one.
    QTemporaryDir binaries;
    const QString binaryDir = binaries.filePath(u"resources"_qs);
    QDir().mkpath(binaryDir);
    const QString binary = binaryDir + u"/tessarine-linux-amd64"_qs;
    if (!QFile::copy(QStringLiteral(HALVEX_TESTS_DIR "/service/fixtures/tessarine-stand-in.sh"), binary) ||
        !QFile::setPermissions(binary, QFile::permissions(binary) | QFileDevice::ExeOwner)) {
        err << "cannot set up the service binary's stand-in\n";
        return 1;
    }

    const Json ready{{"serviceUrl", service.baseUrl().toString().toStdString()},
                     {"binaryDir", binaryDir.toStdString()}};
    std::printf("ready %s\n", ready.dump().c_str());
    std::fflush(stdout);

    // Until the parent closes our standard input, on purpose or by dying.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}
