#pragma once

#include "services/service_timings.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace halvex {

class AdminRunner;
class ServiceConnection;

// What one probe of the service's "/status" found.
enum class ServiceProbeResult
{
    // Answered, with success or an error that does not concern the secret.
    running,
    // No useful answer: refused, timed out, not a JSON object.
    down,
    // Answered with an error that mentions the secret.
    unauthorized,
    // Another user's program holds the service's port: nothing was sent, and
    // installing would not help (the service could not take its port).
    untrustedListener,
};

// Where the service binary shipped with the app lies and which one fits.
struct ServiceBinaryLocation
{
    // <directory of the executable>/../lib/halvex-cloud (beside the app's
    // libraries, in the build tree as in the package), or the folder named by
    // HALVEX_SERVICE_BINARY_DIR (the test suite points it at an empty folder,
    // so no test installs the real service on the machine).
    static QString defaultDirectory();
    // The running program's system and processor, e.g. "linux_x86_64".
    static QString defaultPlatformDescription();

    QString directory = defaultDirectory();
    QString platformDescription = defaultPlatformDescription();
};

struct ServiceInstallerSettings
{
    ServiceTimings timings;
    ServiceBinaryLocation binary;
    // Where the temporary install script is written; empty: the user's
    // private runtime folder, looked up when a script is written.
    QString scriptDirectory;

    static QString defaultScriptDirectory();
};

// Makes sure the service is running, at least as new as the binary shipped
// with the app and paired with this user's secret; installs, updates or
// re-pairs it through the service binary. Each operation keeps the installer
// alive until it ends, so create it with std::make_shared.
class ServiceInstaller final : public std::enable_shared_from_this<ServiceInstaller>
{
public:
    // Used when the shipped binary cannot tell its version.
    static constexpr int fallbackServiceVersion = 12;

    ServiceInstaller(std::shared_ptr<const ServiceConnection> connection,
                     std::shared_ptr<AdminRunner> adminRunner,
                     ServiceInstallerSettings settings = {});

    void setSecret(const QString& secret) { m_secret = secret; }

    bool needsRepair() const { return m_needsRepair; }
    // Why the last probe sent nothing: the other program that holds the port.
    const QString& untrustedListener() const { return m_untrustedListener; }
    const std::optional<QString>& pairingError() const { return m_pairingError; }
    void clearRepairState();

    // Probe, then install, update or mark the pairing as rejected. Fails
    // when installing fails (a failed update is followed by an install), and
    // at once when another user's program holds the service's port.
    QCoro::Task<void> ensureServiceInstalled();
    // Never fails.
    QCoro::Task<ServiceProbeResult> probeService();
    // One probe, at once: true when the service answers, or when it refuses
    // the secret (then needsRepair() tells); false when it does not answer.
    // Never fails.
    QCoro::Task<bool> acceptsUs();
    // The shipped binary's version; fallbackServiceVersion when unreadable. Never fails.
    QCoro::Task<int> bundledServiceVersion();
    // The running service's version; none when unknown. Never fails.
    QCoro::Task<std::optional<int>> runningServiceVersion();
    // Replaces the running service by the shipped binary, as the user.
    QCoro::Task<void> updateService();
    // Installs (or reinstalls) the service with this user's secret under the
    // administrator prompt: a script attempt, then a direct one.
    QCoro::Task<void> installService();
    // Probes until the service answers; fails when it rejects the secret or
    // stays down (or its port held by another user's program) past the wait.
    QCoro::Task<void> waitForServiceReachable();

    // Path of the shipped binary. Throws Exception when the architecture is
    // unsupported or the file is missing.
    QString tessarineBinary() const;
    // "arm64" or "amd64" from a platform description; throws Exception otherwise.
    static QString detectArch(const QString& platformDescription);

private:
    // Process output may echo the command line; the secret never reaches a log or an error text.
    QString redacted(const QString& text) const;

    std::shared_ptr<const ServiceConnection> m_connection;
    std::shared_ptr<AdminRunner> m_adminRunner;
    ServiceInstallerSettings m_settings;
    QString m_secret;
    bool m_needsRepair = false;
    std::optional<QString> m_pairingError;
    QString m_untrustedListener;
};

} // namespace halvex
