#pragma once

#include "core/json.h"
#include "diagnostics/diagnostics_archive.h"
#include "diagnostics/secret_scrubber.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace halvex {

// Everything a diagnostics bundle tells, as gathered, secrets still in.
struct DiagnosticsSnapshot
{
    QDateTime madeAt;
    QString appVersion;
    QString operatingSystem;
    std::optional<int> serviceVersion;
    // Why the service could not be asked, when it could not.
    QString serviceProblem;

    QString statusWord;
    QString networkContact;
    QStringList statusHistory;
    QStringList appLog;
    QString serviceLog;

    // The processed document as last sent, and where that copy comes from.
    std::optional<QString> sentDocument;
    QString sentDocumentSource;
    // The stored configuration and the pairing secret: never written, only
    // used to find their secrets wherever else they appear.
    std::optional<QString> storedDocument;
    QString pairingSecret;

    // The service's own view (/diagnostics), as JSON text; none from an older service.
    std::optional<QString> serviceDiagnostics;

    std::optional<DeviceList> devices;
    QString devicesNote;
    QString tunnelTable;
};

// The files of a bundle, every secret hidden:
//   README.txt, versions.txt, status.txt, app-log.txt, service-log.txt,
//   document.json, service.json (or service.txt saying why it is missing),
//   devices.json, tunnels.json
QList<BundleFile> diagnosticsFiles(const DiagnosticsSnapshot& snapshot);

// The operating system in one line: its name and version, the kernel and
// the machine ("Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64 x86_64").
QString operatingSystemDescription();

// The default name of a bundle made at `when`.
QString diagnosticsFileName(const QDateTime& when);

} // namespace halvex
