/*
 * Decides whether the local Tessarine service must be installed, updated or re-paired, by probing
 * it over the connection and comparing its version with the shipped binary's.
 * ensureServiceInstalled() drives the sequence: a delay, a probe and the bundled version, then an
 * install when the service is down, an update when it is older, and an install when the check or
 * the update throws. probeService() maps request errors to ServiceProbeResult and records the
 * untrusted-listener message; it and the other operations set the repair state that the getters
 * expose. Every coroutine holds shared_from_this across its awaits. redacted() strips the current
 * secret from process output and error texts before they are logged or thrown.
 */
#include "services/service_installer.h"

#include "core/console.h"
#include "core/errors.h"
#include "core/pause.h"

#include "platform/process_runner.h"
#include "services/service_connection.h"
#include "services/service_request_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

namespace halvex {

namespace {

void log(const QString& line)
{
    consoleLine(QStringLiteral("[DesktopVpnService] ") + line);
}

// Shared by acceptsUs() and ensureServiceInstalled(), which store it as the pairing error when the
// secret is refused.
const QString pairingRejectedText = QStringLiteral(
    "The Tessarine service is running but did not accept this app's credentials (it is paired with another user "
    "account, or its secret file is missing). Re-pair to take ownership of the service - this requires "
    "administrator privileges and will disconnect any other account using it.");

// Whitespace is trimmed before parsing. For example, " 13\n" gives 13, while "v13" or "" gives
// none.
std::optional<int> parseVersion(const QString& text)
{
    bool ok = false;
    const int version = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(version) : std::nullopt;
}

} // namespace

QString ServiceBinaryLocation::defaultDirectory()
{
    // A set environment variable overrides the install-relative default.
    const QString moved = qEnvironmentVariable("HALVEX_SERVICE_BINARY_DIR");
    if (!moved.isEmpty()) {
        return QDir::cleanPath(moved);
    }
    // HALVEX_PRIVATE_LIBDIR is joined to "/../" as a string literal at compile time. cleanPath
    // then folds "bin/.." away.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../" HALVEX_PRIVATE_LIBDIR));
}

QString ServiceBinaryLocation::defaultPlatformDescription()
{
    // buildCpuArchitecture is the architecture Qt was built for, not the machine's CPU as such.
    return QSysInfo::kernelType() + QLatin1Char('_') + QSysInfo::buildCpuArchitecture();
}

QString ServiceInstallerSettings::defaultScriptDirectory()
{
    // The user's runtime folder ($XDG_RUNTIME_DIR, else one Qt makes), which
    // nobody else may enter: the script holds the secret while it exists.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

ServiceInstaller::ServiceInstaller(std::shared_ptr<const ServiceConnection> connection,
                                   std::shared_ptr<AdminRunner> adminRunner,
                                   ServiceInstallerSettings settings)
    : m_connection(std::move(connection))
    , m_adminRunner(std::move(adminRunner))
    , m_settings(std::move(settings))
{
}

void ServiceInstaller::clearRepairState()
{
    m_needsRepair = false;
    m_pairingError.reset();
}

QString ServiceInstaller::redacted(const QString& text) const
{
    // Returning early matters: QString::replace with an empty pattern would insert "[secret]"
    // between every character.
    if (m_secret.isEmpty()) {
        return text;
    }
    QString result = text;
    return result.replace(m_secret, QStringLiteral("[secret]"));
}

QString ServiceInstaller::detectArch(const QString& platformDescription)
{
    // Matching is on lowercased text, and arm is tested first. For example, "Linux_X86_64" gives
    // amd64, "linux_aarch64" gives arm64, and "linux_i386" throws.
    const QString description = platformDescription.toLower();
    if (description.contains(QLatin1String("arm64")) || description.contains(QLatin1String("aarch64"))) {
        return QStringLiteral("arm64");
    }
    if (description.contains(QLatin1String("x64")) || description.contains(QLatin1String("x86_64"))) {
        return QStringLiteral("amd64");
    }
    throw Exception(QStringLiteral("No Tessarine service binary is shipped for this platform (\"") +
                    platformDescription + QStringLiteral("\"); supported architectures are x64 and arm64."));
}

QString ServiceInstaller::tessarineBinary() const
{
    const QString arch = detectArch(m_settings.binary.platformDescription);
    const QString name = QStringLiteral("tessarine-linux-") + arch;
    // For example, architecture amd64 gives <directory>/tessarine-linux-amd64, with cleanPath
    // removing doubled or dotted parts.
    const QString path = QDir::cleanPath(m_settings.binary.directory + QLatin1Char('/') + name);
    log(QStringLiteral("Looking for tessarine binary at ") + path);
    // isFile fails for a directory as well as for a missing path.
    if (QFileInfo(path).isFile()) {
        return path;
    }
    log(QStringLiteral("Tessarine binary not found at: ") + path);
    throw Exception(QStringLiteral("Tessarine binary not found at: ") + path + QStringLiteral(" (expected ") + name +
                    QStringLiteral(" for linux/") + arch + QLatin1Char(')'));
}

QCoro::Task<ServiceProbeResult> ServiceInstaller::probeService()
{
    const auto self = shared_from_this();
    log(QStringLiteral("Sending req. to service"));
    try {
        // The reply body is ignored: any successful answer counts as running.
        co_await m_connection->sendRequest(QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, m_secret);
        log(QStringLiteral("Service is running."));
        co_return ServiceProbeResult::running;
    } catch (const ServiceRequestError& error) {
        // Tested first, since nothing was sent to the service. The message is kept for the callers
        // that throw it.
        if (error.isUntrustedListener()) {
            m_untrustedListener = error.message();
            log(QStringLiteral("Not the Tessarine service: ") + error.message());
            co_return ServiceProbeResult::untrustedListener;
        }
        // Errors other than a failed request are treated as no answer.
        if (!error.isRequestFailed()) {
            log(QStringLiteral("Service not running or not accessible: ") + error.text());
            co_return ServiceProbeResult::down;
        }
        const QString message = error.message().toLower();
        // A substring match on the lowercased message. For example, "Unauthorized request" or "bad
        // secret" both give unauthorized.
        if (message.contains(QLatin1String("unauthorized")) || message.contains(QLatin1String("secret"))) {
            log(QStringLiteral("Service is running but rejected our secret: ") + error.message());
            co_return ServiceProbeResult::unauthorized;
        }
        log(QStringLiteral("Service is running but returned an error: ") + error.message());
        // The service answered, even if with an error, so it is running.
        co_return ServiceProbeResult::running;
    } catch (const std::exception& error) {
        log(QStringLiteral("Service not running or not accessible: ") + errorText(error));
        co_return ServiceProbeResult::down;
    }
}

QCoro::Task<bool> ServiceInstaller::acceptsUs()
{
    const auto self = shared_from_this();
    const ServiceProbeResult probe = co_await probeService();
    if (probe == ServiceProbeResult::unauthorized) {
        m_needsRepair = true;
        m_pairingError = pairingRejectedText;
        log(pairingRejectedText);
    }
    // A refused secret still returns true; needsRepair() tells that case apart.
    co_return probe != ServiceProbeResult::down;
}

QCoro::Task<void> ServiceInstaller::ensureServiceInstalled()
{
    const auto self = shared_from_this();
    log(QStringLiteral("Ensuring service is installed and up to date..."));
    // Waits before the first probe.
    co_await pauseFor(m_settings.timings.startupProbeDelay);

    const ServiceProbeResult probe = co_await probeService();
    if (probe == ServiceProbeResult::untrustedListener) {
        throw Exception(m_untrustedListener);
    }
    if (probe == ServiceProbeResult::unauthorized) {
        m_needsRepair = true;
        m_pairingError = pairingRejectedText;
        log(pairingRejectedText);
        // Returns without installing. The caller learns of the refusal through needsRepair() and
        // pairingError().
        co_return;
    }

    // Read even when the service is down; it is fallbackServiceVersion when the binary gives no
    // number.
    const int shipped = co_await bundledServiceVersion();
    if (probe == ServiceProbeResult::down) {
        log(QStringLiteral("Service not running, installing..."));
        co_await installService();
        co_return;
    }

    log(QStringLiteral("Service found, checking..."));
    std::optional<QString> checkFailure;
    try {
        const std::optional<int> running = co_await runningServiceVersion();
        // An unknown running version counts as outdated. For example, running 12 and shipped 13
        // lead to an update, while running 13 ends here.
        if (running && *running >= shipped) {
            log(QStringLiteral("Service is up to date (version: %1)").arg(*running));
            co_return;
        }
        log(QStringLiteral("Service version outdated (running: ") +
            (running ? QString::number(*running) : QStringLiteral("null")) + QStringLiteral(", current: ") +
            QString::number(shipped) + QStringLiteral("), updating..."));
        co_await updateService();
    } catch (const std::exception& error) {
        // The install is awaited outside the handler, since C++ forbids co_await inside a catch
        // block.
        checkFailure = errorText(error);
    }
    if (checkFailure) {
        log(QStringLiteral("Could not check service version, attempting to reinstall: ") + *checkFailure);
        // Reached when the version check or the update threw; a failed install propagates to the
        // caller.
        co_await installService();
    }
}

QCoro::Task<int> ServiceInstaller::bundledServiceVersion()
{
    const auto self = shared_from_this();
    try {
        const QString binary = tessarineBinary();
        // Lists are built before a co_await: g++ 12 cannot keep an initializer list across it.
        const QStringList arguments{QStringLiteral("version")};
        const ProcessResult result = co_await runProcess(binary, arguments, m_settings.timings.binaryCommandTimeout);
        if (result.exitCode == 0) {
            QStringList lines;
            // The last non-empty line is taken, so lines printed before the number are skipped.
            // For example, "tessarine\n13\n" gives 13.
            for (const QString& line : result.standardOutput.split(QLatin1Char('\n'))) {
                if (!line.trimmed().isEmpty()) {
                    lines.append(line.trimmed());
                }
            }
            // A nonzero exit or an unparsable last line falls back to fallbackServiceVersion.
            if (const auto version = lines.isEmpty() ? std::nullopt : parseVersion(lines.last())) {
                log(QStringLiteral("Bundled service version: %1").arg(*version));
                co_return *version;
            }
        }
        log(QStringLiteral("Could not read bundled service version (exit %1), falling back to %2")
                .arg(result.exitCode)
                .arg(fallbackServiceVersion));
    } catch (const std::exception& error) {
        log(QStringLiteral("Could not read bundled service version: ") + redacted(errorText(error)));
    }
    co_return fallbackServiceVersion;
}

QCoro::Task<std::optional<int>> ServiceInstaller::runningServiceVersion()
{
    const auto self = shared_from_this();
    try {
        const Json reply = co_await m_connection->sendRequest(
            QStringLiteral("GET"), QStringLiteral("/version"), std::nullopt, m_secret);
        const auto message = reply.find("message");
        // This is thrown into the catch below, which turns it into none.
        if (message == reply.end() || !message->is_string()) {
            throw FormatException(QStringLiteral("The version reply's \"message\" is not text"));
        }
        const QString text = QString::fromStdString(message->get<std::string>());
        log(QStringLiteral("Running service version: ") + text);
        co_return parseVersion(text);
    } catch (const std::exception& error) {
        log(QStringLiteral("Error getting service version: ") + errorText(error));
    }
    co_return std::nullopt;
}

QCoro::Task<void> ServiceInstaller::updateService()
{
    const auto self = shared_from_this();
    const QString binary = tessarineBinary();
    log(QStringLiteral("Updating tessarine service..."));
    // The secret goes on standard input: every user can read a command line.
    const QStringList arguments{QStringLiteral("update")};
    // The secret goes on standard input, followed by a newline.
    const ProcessResult result =
        co_await runProcess(binary, arguments, m_settings.timings.binaryCommandTimeout, m_secret.toUtf8() + '\n');
    // Only the redacted stderr goes into the failure text.
    if (result.exitCode != 0) {
        const QString failure = QStringLiteral("Failed to update service: ") + redacted(result.standardError);
        log(failure);
        throw Exception(failure);
    }
    log(QStringLiteral("Service update command reported success"));
    // A zero exit counts only once the service answers again.
    co_await waitForServiceReachable();
    log(QStringLiteral("Service updated successfully"));
}

QCoro::Task<void> ServiceInstaller::waitForServiceReachable()
{
    const auto self = shared_from_this();
    // The deadline is set once, so the whole loop shares one wait.
    const QDeadlineTimer deadline(m_settings.timings.reachableWait);
    for (;;) {
        const ServiceProbeResult probe = co_await probeService();
        if (probe == ServiceProbeResult::running) {
            // Clears the repair flag, but leaves pairingError as it was.
            m_needsRepair = false;
            co_return;
        }
        if (probe == ServiceProbeResult::unauthorized) {
            m_needsRepair = true;
            throw Exception(QStringLiteral("The Tessarine service is running but rejected this app's credentials. "
                                           "Use \"re-pair\" to reset the service secret."));
        }
        // At the deadline, a port held by another program gets its own message instead of the
        // generic one.
        if (deadline.hasExpired() && probe == ServiceProbeResult::untrustedListener) {
            throw Exception(m_untrustedListener);
        }
        if (deadline.hasExpired()) {
            throw Exception(QStringLiteral("The Tessarine service was installed but never became reachable on ") +
                            m_connection->endpoint().baseUrl.toString() +
                            QStringLiteral(". Check the service status (systemctl status TessarineService on "
                                           "Linux) and /var/halvex-vpn/log.txt."));
        }
        // A probe may start just before the deadline, so the loop can run past the wait by up to
        // one probe and one pause.
        co_await pauseFor(m_settings.timings.reachableProbeInterval);
    }
}

} // namespace halvex
