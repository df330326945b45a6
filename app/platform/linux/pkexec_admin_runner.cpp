#include "platform/linux/pkexec_admin_runner.h"

#include <unistd.h>

namespace halvex {

namespace {

// What pkexec writes to standard error when the prompt is dismissed, and when
// authorization fails; it does not translate them.
constexpr QLatin1String dismissedText("Error executing command as another user: Request dismissed");
constexpr QLatin1String notAuthorizedText("Error executing command as another user: Not authorized");

} // namespace

PkexecAdminRunner::PkexecAdminRunner(QString elevator, bool alreadyAdministrator)
    : m_elevator(std::move(elevator))
    , m_alreadyAdministrator(alreadyAdministrator)
{
}

bool PkexecAdminRunner::runsAsAdministrator()
{
    return ::geteuid() == 0;
}

QCoro::Task<ProcessResult>
PkexecAdminRunner::runAsAdministrator(QString program, QStringList arguments, QByteArray standardInput)
{
    if (m_alreadyAdministrator) {
        return runProcess(std::move(program), std::move(arguments), std::nullopt, std::move(standardInput));
    }
    arguments.prepend(std::move(program));
    return runProcess(m_elevator, std::move(arguments), std::nullopt, std::move(standardInput));
}

std::optional<QString> PkexecAdminRunner::describeRefusal(const ProcessResult& result) const
{
    // Without pkexec these codes are the command's own.
    if (m_alreadyAdministrator) {
        return std::nullopt;
    }
    // The same codes also mean that pkexec could not run the command (or that
    // the command itself ended so); only pkexec's own words tell a refusal.
    if (result.exitCode == dismissedExitCode && result.standardError.contains(dismissedText)) {
        return QStringLiteral("User cancelled the administrator authentication.");
    }
    if (result.exitCode == notAuthorizedExitCode && result.standardError.contains(notAuthorizedText)) {
        return QStringLiteral("Administrator authentication failed. The password dialog may not have appeared "
                              "properly. Please ensure you have administrator privileges and try again.");
    }
    return std::nullopt;
}

std::shared_ptr<AdminRunner> createAdminRunner()
{
    return std::make_shared<PkexecAdminRunner>();
}

} // namespace halvex
