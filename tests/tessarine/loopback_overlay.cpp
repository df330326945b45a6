#include "loopback_overlay.h"

#include <QFile>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex::test {

namespace {

// Binds to port 0 on loopback and reads back the port the kernel chose. The socket is closed
// before returning, so the port is only likely to be free, not reserved, when the caller later
// binds it.
std::uint16_t freePort(int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Every port, protocol and host is allowed in both directions, so the drop actions only apply to
// traffic that no rule matches, and here no traffic falls outside the rules.
tessarine::Json openFirewall()
{
    const tessarine::Json any{{"port", "any"}, {"proto", "any"}, {"host", "any"}};
    return {{"outbound", tessarine::Json::array({any})},
            {"inbound", tessarine::Json::array({any})},
            {"inbound_action", "drop"},
            {"outbound_action", "drop"}};
}

} // namespace

LoopbackOverlay::LoopbackOverlay()
{
    // nebula-cert is used below and nebula by startLighthouse. Without both, the object keeps a
    // non-empty problem and makes no certificates.
    if (QStandardPaths::findExecutable(QStringLiteral("nebula")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("nebula-cert")).isEmpty()) {
        m_problem = QStringLiteral("nebula and nebula-cert are not installed");
        return;
    }
    QProcess ca;
    ca.start(QStringLiteral("nebula-cert"),
             {QStringLiteral("ca"),
              QStringLiteral("-name"),
              QStringLiteral("loopback test"),
              QStringLiteral("-out-crt"),
              path(QStringLiteral("ca.crt")),
              QStringLiteral("-out-key"),
              path(QStringLiteral("ca.key"))});
    // Short-circuit order: the lighthouse is signed only once the CA succeeded within 30 s, and
    // the client only after that. One message therefore covers a failure at any of the three
    // steps.
    if (!ca.waitForFinished(30000) || ca.exitCode() != 0 || !sign(QStringLiteral("lh"), QLatin1String(lighthouseIp)) ||
        !sign(QStringLiteral("client"), QLatin1String(clientIp))) {
        m_problem = QStringLiteral("nebula-cert could not make the test certificates");
    }
}

LoopbackOverlay::~LoopbackOverlay()
{
    stopLighthouse();
}

bool LoopbackOverlay::sign(const QString& name, const QString& ip)
{
    QProcess sign;
    sign.start(QStringLiteral("nebula-cert"),
               {QStringLiteral("sign"),
                QStringLiteral("-name"),
                name,
                QStringLiteral("-ip"),
                ip + QStringLiteral("/24"),
                QStringLiteral("-ca-crt"),
                path(QStringLiteral("ca.crt")),
                QStringLiteral("-ca-key"),
                path(QStringLiteral("ca.key")),
                QStringLiteral("-out-crt"),
                path(name + QStringLiteral(".crt")),
                QStringLiteral("-out-key"),
                path(name + QStringLiteral(".key"))});
    return sign.waitForFinished(30000) && sign.exitCode() == 0;
}

// Gives an empty string when the file can't be opened, so a missing certificate becomes an empty
// pki field rather than an error.
QString LoopbackOverlay::readText(const QString& name) const
{
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool LoopbackOverlay::startLighthouse()
{
    // A new UDP port is taken on each call and remembered, so that clientDocument points the
    // static host map at this lighthouse.
    m_lighthousePort = freeUdpPort();
    const tessarine::Json config{
        {"pki",
         {{"ca", readText(QStringLiteral("ca.crt")).toStdString()},
          {"cert", readText(QStringLiteral("lh.crt")).toStdString()},
          {"key", readText(QStringLiteral("lh.key")).toStdString()}}},
        {"lighthouse", {{"am_lighthouse", true}}},
        {"listen", {{"host", "127.0.0.1"}, {"port", m_lighthousePort}}},
        {"tun", {{"disabled", true}}},
        {"firewall", openFirewall()},
    };
    QFile file(path(QStringLiteral("lighthouse.json")));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The file is written and closed before nebula starts, so the process reads the complete
    // config.
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();
    m_lighthouse = std::make_unique<QProcess>();
    // Stderr is merged into stdout, so the readiness line is found whichever stream nebula logs it
    // on.
    m_lighthouse->setProcessChannelMode(QProcess::MergedChannels);
    m_lighthouse->start(QStringLiteral("nebula"), {QStringLiteral("-config"), file.fileName()});
    if (!m_lighthouse->waitForStarted(10000)) {
        return false;
    }
    // Up once it says so.
    QByteArray output;
    // Waits at most about 100 × 100 ms, that is ten seconds. Output is accumulated because the
    // readiness line can arrive split across reads.
    for (int i = 0; i < 100 && !output.contains("Nebula interface is active"); ++i) {
        m_lighthouse->waitForReadyRead(100);
        output += m_lighthouse->readAll();
    }
    return output.contains("Nebula interface is active");
}

// Asks the process to terminate, then kills it if it hasn't ended after five seconds. It does
// nothing when no lighthouse runs, so the destructor can always call it.
void LoopbackOverlay::stopLighthouse()
{
    if (m_lighthouse) {
        m_lighthouse->terminate();
        if (!m_lighthouse->waitForFinished(5000)) {
            m_lighthouse->kill();
            m_lighthouse->waitForFinished(5000);
        }
        m_lighthouse.reset();
    }
}

tessarine::Json LoopbackOverlay::clientDocument() const
{
    return tessarine::Json{
        {"pki",
         {{"ca", readText(QStringLiteral("ca.crt")).toStdString()},
          {"cert", readText(QStringLiteral("client.crt")).toStdString()},
          {"key", readText(QStringLiteral("client.key")).toStdString()}}},
        {"static_host_map",
         {{lighthouseIp, tessarine::Json::array({"127.0.0.1:" + std::to_string(m_lighthousePort)})}}},
        {"lighthouse", {{"am_lighthouse", false}, {"hosts", tessarine::Json::array({lighthouseIp})}}},
        {"listen", {{"host", "127.0.0.1"}, {"port", 0}}},
        {"tun", {{"disabled", true}}},
        {"firewall", openFirewall()},
        {"tsrn_device_name", "client"},
    };
}

std::uint16_t LoopbackOverlay::freeUdpPort()
{
    return freePort(SOCK_DGRAM);
}

std::uint16_t LoopbackOverlay::freeTcpPort()
{
    return freePort(SOCK_STREAM);
}

} // namespace halvex::test
