#pragma once

#include "platform/admin_runner.h"

namespace halvex {

// Administrator rights through polkit's pkexec. When the app already runs as
// root the command runs directly and no prompt is shown.
class PkexecAdminRunner final : public AdminRunner
{
public:
    // pkexec's exit codes for its own outcomes.
    static constexpr int dismissedExitCode = 126;
    static constexpr int notAuthorizedExitCode = 127;

    // elevator is the program that asks for the rights ("pkexec"); tests pass
    // a stand-in. alreadyAdministrator skips it.
    explicit PkexecAdminRunner(QString elevator = QStringLiteral("pkexec"),
                               bool alreadyAdministrator = runsAsAdministrator());

    static bool runsAsAdministrator();

    QString promptName() const override { return QStringLiteral("pkexec"); }
    // pkexec hands its standard input on to the program it runs.
    QCoro::Task<ProcessResult>
    runAsAdministrator(QString program, QStringList arguments, QByteArray standardInput) override;
    std::optional<QString> describeRefusal(const ProcessResult& result) const override;

private:
    QString m_elevator;
    bool m_alreadyAdministrator;
};

} // namespace halvex
