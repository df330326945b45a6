/*
 * Builds the files of a diagnostics bundle from a snapshot, passing text through one
 * SecretScrubber that learns secrets as it goes. diagnosticsFiles scrubs the documents first. It
 * then produces version, status, log, document, service, device and tunnel files, choosing a .json
 * or .txt variant by what the snapshot holds. Finally it prepends a README that lists every file
 * name. The other two public functions describe the operating system and name the archive from a
 * time.
 */
#include "diagnostics/diagnostics_report.h"

#include <QFile>
#include <QSysInfo>

namespace halvex {

namespace {

QByteArray lines(const QStringList& text)
{
    // Adds a newline after the last line as well. An empty list gives empty bytes, not a lone
    // newline.
    return (text.join(u'\n') + (text.isEmpty() ? QString() : QStringLiteral("\n"))).toUtf8();
}

QByteArray jsonFile(const Json& value)
{
    // Indents with two spaces. The replace handler substitutes invalid UTF-8 in strings instead of
    // throwing during the dump.
    return QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

QString readme(const DiagnosticsSnapshot& snapshot, const QStringList& names)
{
    QStringList text{u"Halvex Cloud diagnostics, made "_qs + snapshot.madeAt.toString(Qt::ISODate) + u'.',
                     QString(),
                     u"Keys, passwords, tokens and the pairing secret read \"(hidden)\" in every file."_qs,
                     QString(),
                     u"Files:"_qs};
    for (const QString& name : names) {
        text << u"  "_qs + name;
    }
    return text.join(u'\n') + u'\n';
}

QString versions(const DiagnosticsSnapshot& snapshot)
{
    QString nebula = QStringLiteral("unknown");
    if (snapshot.serviceDiagnostics) {
        // Parsing with exceptions off yields a discarded value on bad input, which is not an
        // object. nebula then stays a plain "unknown", without the suffix used when the service
        // sent no diagnostics at all.
        const Json view = Json::parse(snapshot.serviceDiagnostics->toStdString(), nullptr, false);
        const auto found = view.is_object() ? view.find("nebulaVersion") : view.end();
        if (view.is_object() && found != view.end() && found->is_string()) {
            nebula = QString::fromStdString(found->get<std::string>());
        }
    } else {
        nebula += QStringLiteral(" (the service does not report it)");
    }
    QString service = snapshot.serviceVersion ? QString::number(*snapshot.serviceVersion) : QStringLiteral("unknown");
    if (!snapshot.serviceProblem.isEmpty()) {
        service += u" (" + snapshot.serviceProblem + u')';
    }
    return QStringList{u"Halvex Cloud: "_qs + snapshot.appVersion + u" (Qt "_qs + QString::fromLatin1(qVersion()) +
                           u')',
                       u"Tessarine service: "_qs + service,
                       u"nebula: "_qs + nebula,
                       u"Operating system: "_qs + snapshot.operatingSystem}
               .join(u'\n') +
           u'\n';
}

QString status(const DiagnosticsSnapshot& snapshot)
{
    QStringList text{u"Status: "_qs + snapshot.statusWord};
    if (!snapshot.networkContact.isEmpty()) {
        text << u"Network: "_qs + snapshot.networkContact;
    }
    text << QString() << u"This session:"_qs;
    text << snapshot.statusHistory;
    return text.join(u'\n') + u'\n';
}

} // namespace

QList<BundleFile> diagnosticsFiles(const DiagnosticsSnapshot& snapshot)
{
    SecretScrubber scrubber;
    // The pairing secret is registered before any text is scrubbed, so every file hides it.
    scrubber.addSecret(snapshot.pairingSecret);
    // The documents first: what they hold is then hidden everywhere else.
    if (snapshot.storedDocument) {
        // The result is discarded: this call only teaches the scrubber the stored document's
        // secrets.
        scrubber.documentText(*snapshot.storedDocument);
    }
    QString document = QStringLiteral("{}");
    if (snapshot.sentDocument) {
        document = scrubber.documentText(*snapshot.sentDocument);
    }
    std::optional<Json> serviceView;
    if (snapshot.serviceDiagnostics) {
        const Json parsed = Json::parse(snapshot.serviceDiagnostics->toStdString(), nullptr, false);
        // Diagnostics that do not parse are kept as a scrubbed JSON string, so service.json still
        // holds valid JSON.
        serviceView = parsed.is_discarded() ? Json(scrubber.text(*snapshot.serviceDiagnostics).toStdString())
                                            : scrubber.document(parsed);
    }

    QList<BundleFile> files;
    files.append({QStringLiteral("versions.txt"), scrubber.text(versions(snapshot)).toUtf8()});
    files.append({QStringLiteral("status.txt"), scrubber.text(status(snapshot)).toUtf8()});
    files.append({QStringLiteral("app-log.txt"), scrubber.text(QString::fromUtf8(lines(snapshot.appLog))).toUtf8()});
    files.append({QStringLiteral("service-log.txt"), scrubber.text(snapshot.serviceLog).toUtf8()});
    if (snapshot.sentDocument) {
        files.append({QStringLiteral("document.json"), document.toUtf8() + '\n'});
    } else {
        files.append({QStringLiteral("document.txt"),
                      QByteArrayLiteral("No processed document: nothing was sent to the service yet.\n")});
    }
    if (serviceView) {
        files.append({QStringLiteral("service.json"), jsonFile(*serviceView)});
    } else {
        // An empty serviceProblem means the service answered but gave no diagnostics. Otherwise
        // the problem text explains why it could not be asked.
        const QString why = snapshot.serviceProblem.isEmpty()
                                ? QStringLiteral("The service is older than diagnostics: it does not tell its routes, "
                                                 "resolver and nebula version. Updating the app updates it.")
                                : u"The service could not be asked: "_qs + snapshot.serviceProblem;
        files.append({QStringLiteral("service.txt"), scrubber.text(why + u'\n').toUtf8()});
    }
    if (snapshot.devices) {
        // The device list is dumped to JSON and then scrubbed as plain text, unlike the service
        // view, which is scrubbed as a document.
        files.append({QStringLiteral("devices.json"),
                      scrubber.text(QString::fromUtf8(jsonFile(Json(*snapshot.devices)))).toUtf8()});
    } else {
        files.append({QStringLiteral("devices.txt"), scrubber.text(snapshot.devicesNote + u'\n').toUtf8()});
    }
    const Json tunnels = Json::parse(snapshot.tunnelTable.toStdString(), nullptr, false);
    // When the table does not parse, its scrubbed raw text is written instead of a re-indented
    // dump.
    files.append({QStringLiteral("tunnels.json"),
                  tunnels.is_discarded() ? scrubber.text(snapshot.tunnelTable).toUtf8()
                                         : scrubber.text(QString::fromUtf8(jsonFile(tunnels))).toUtf8()});

    // The names are collected before the README is added, so the README does not list itself.
    QStringList names;
    for (const BundleFile& file : std::as_const(files)) {
        names << file.name;
    }
    QString about = readme(snapshot, names);
    if (snapshot.sentDocument && !snapshot.sentDocumentSource.isEmpty()) {
        about += u"\ndocument.json is the processed document "_qs + snapshot.sentDocumentSource + u".\n";
    }
    // The README is scrubbed like every other file and is prepended so that it comes first in the
    // archive.
    files.prepend({QStringLiteral("README.txt"), scrubber.text(about).toUtf8()});
    return files;
}

QString operatingSystemDescription()
{
    QString name = QSysInfo::prettyProductName();
    QFile release(QStringLiteral("/etc/os-release"));
    if (release.open(QIODevice::ReadOnly)) {
        // A later PRETTY_NAME line overrides an earlier one. The value after the 12-character key
        // has all its double quotes removed, so PRETTY_NAME="Example OS 2" gives Example OS 2.
        // Without the file, Qt's pretty product name stands.
        const QList<QByteArray> entries = release.readAll().split('\n');
        for (const QByteArray& entry : entries) {
            if (entry.startsWith("PRETTY_NAME=")) {
                name = QString::fromUtf8(entry.mid(12)).remove(u'"');
            }
        }
    }
    return name + u"; "_qs + QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion() + u' ' +
           QSysInfo::currentCpuArchitecture();
}

QString diagnosticsFileName(const QDateTime& when)
{
    // The time is written to the second, in when's own time spec, as eight date digits, a hyphen
    // and six time digits.
    return u"halvex-cloud-diagnostics-"_qs + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + u".tar.gz"_qs;
}

} // namespace halvex
