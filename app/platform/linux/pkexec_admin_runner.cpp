#include "platform/linux/pkexec_admin_runner.h"

#include <unistd.h>

namespace halvex {

PkexecAdminRunner::PkexecAdminRunner(QString elevator, bool alreadyAdministrator)
    : m_elevator(std::move(elevator))
    , m_alreadyAdministrator(alreadyAdministrator)
{
}

bool PkexecAdminRunner::runsAsAdministrator()
{
    return ::geteuid() == 0;
}

QCoro::Task<ProcessResult> PkexecAdminRunner::runAsAdministrator(QString program, QStringList arguments)
{
    if (m_alreadyAdministrator) {
        return runProcess(std::move(program), std::move(arguments));
    }
    arguments.prepend(std::move(program));
    return runProcess(m_elevator, std::move(arguments));
}

std::optional<QString> PkexecAdminRunner::describeRefusal(const ProcessResult& result) const
{
    // Without pkexec these codes are the command's own.
    if (m_alreadyAdministrator) {
        return std::nullopt;
    }
    if (result.exitCode == dismissedExitCode) {
        return QStringLiteral("User cancelled the administrator authentication.");
    }
    if (result.exitCode == notAuthorizedExitCode) {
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
