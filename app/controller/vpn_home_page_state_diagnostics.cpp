// The diagnostics bundle: what the page and the service know, gathered for a
// support request with every secret hidden.
#include "controller/vpn_home_page_state.h"
#include "core/errors.h"
#include "diagnostics/diagnostics_report.h"

#include "services/config_service.h"
#include "services/tessarine_service.h"
#include "services/vpn_service.h"

#include <QDir>
#include <QStandardPaths>

namespace halvex {

namespace {

// Returns an empty string when not connected. Otherwise it returns a phrase for each contact
// state, and unknown falls through to "not reported by the service".
QString contactText(VpnService::NetworkContact contact, bool connected)
{
    if (!connected) {
        return {};
    }
    switch (contact) {
    case VpnService::NetworkContact::answering:
        return QStringLiteral("a lighthouse answers");
    case VpnService::NetworkContact::silent:
        return QStringLiteral("No contact with the network");
    case VpnService::NetworkContact::unknown:
        break;
    }
    return QStringLiteral("not reported by the service");
}

// The document the service reports it runs with (already without its secrets).
std::optional<QString> documentOfServiceView(const QString& view)
{
    // Parsing with exceptions off yields a discarded value on bad JSON. That is not an object, so
    // malformed text gives nullopt instead of throwing.
    const Json parsed = Json::parse(view.toStdString(), nullptr, false);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    const auto document = parsed.find("document");
    if (document == parsed.end() || !document->is_object()) {
        return std::nullopt;
    }
    // The document is re-serialised by dump(), so its layout may differ from the service's text.
    return QString::fromStdString(document->dump());
}

} // namespace

// Falls back to the home folder when the Downloads location is empty or does not exist.
QString VpnHomePageState::defaultDiagnosticsPath(const QDateTime& when)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(diagnosticsFileName(when));
}

// Builds a snapshot and writes it as an archive, returning the path written. It returns an empty
// string if the page is destroyed mid-way. If the service log or the service diagnostics fail, the
// error is recorded and the log falls back to the lines the page holds. The service version and
// tunnel table are fetched outside that try.
QCoro::Task<QString> VpnHomePageState::_exportDiagnostics(std::optional<QString> path)
{
    QPointer<VpnHomePageState> self(this);
    DiagnosticsSnapshot snapshot;
    snapshot.madeAt = QDateTime::currentDateTime();
    snapshot.appVersion = QStringLiteral(HALVEX_VERSION);
    snapshot.operatingSystem = operatingSystemDescription();
    snapshot.storedDocument = m_configurationText;
    snapshot.pairingSecret = ConfigService::getOrGenerateSecret();
    snapshot.sentDocument = m_lastSentDocument;
    snapshot.sentDocumentSource = QStringLiteral("as this app sent it at its last connect");

    try {
        snapshot.serviceLog = co_await m_vpnService->getLogs();
        if (!self) {
            co_return QString();
        }
        snapshot.serviceDiagnostics = co_await m_vpnService->getDiagnostics();
        if (!self) {
            co_return QString();
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return QString();
        }
        snapshot.serviceProblem = errorText(e);
        snapshot.serviceLog = serviceLogLines().join(u'\n');
    }
    snapshot.serviceVersion = co_await m_vpnService->getServiceVersion();
    if (!self) {
        co_return QString();
    }
    // When the service reports a running document, it replaces the app's last-sent copy, and the
    // source note says so.
    if (snapshot.serviceDiagnostics) {
        if (const std::optional<QString> running = documentOfServiceView(*snapshot.serviceDiagnostics)) {
            snapshot.sentDocument = running;
            snapshot.sentDocumentSource = QStringLiteral("as the service last received it");
        }
    }
    snapshot.tunnelTable = co_await m_vpnService->getTunnelStatus();
    if (!self) {
        co_return QString();
    }

    // Devices come from three places in order. The list already held is used first. Failing that,
    // a fresh fetch is made while connected with a configuration. Otherwise only a note is
    // recorded.
    if (m_network.hasDevices()) {
        snapshot.devices = m_network.devices();
    } else if (connected() && m_configurationText) {
        // Built apart from the co_await: g++ 12 mishandles temporaries inside
        // an awaited expression.
        const LogCallback quiet = [](const QString&) {
        };
        const QString documentText = *m_configurationText;
        try {
            snapshot.devices = co_await TessarineService::fetchPublicDevices(quiet, documentText);
        } catch (const std::exception& e) {
            snapshot.devicesNote = u"The device list could not be fetched: " + errorText(e);
        }
        // Checked after the catch, so it covers both a fetched list and a failed fetch.
        if (!self) {
            co_return QString();
        }
    } else {
        snapshot.devicesNote = QStringLiteral("Not connected: the device list comes from the network once connected.");
    }

    snapshot.statusWord = statusWord();
    snapshot.networkContact = contactText(m_vpnService->networkContact(), connected());
    snapshot.statusHistory = m_statusHistory.lines();
    snapshot.appLog = appLogLines();

    // With no path given, the file goes to Downloads or home, named from the snapshot time.
    const QString target = path.value_or(defaultDiagnosticsPath(snapshot.madeAt));
    writeBundleArchive(target, diagnosticsFiles(snapshot));
    _addLog(u"Diagnostics saved to " + target);
    co_return target;
}

} // namespace halvex
