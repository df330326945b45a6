#pragma once

#include "platform/process_runner.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace halvex {

// Runs a command with administrator rights, asking the user through the
// system's own prompt when the app does not have them already.
class AdminRunner
{
public:
    virtual ~AdminRunner() = default;

    // The prompt's name as log lines mention it ("pkexec").
    virtual QString promptName() const = 0;

    // Runs program (an absolute path) with arguments, no shell, feeding it
    // standardInput (how a secret reaches it). Throws Exception when it
    // cannot be run at all; a refused prompt is a result.
    virtual QCoro::Task<ProcessResult>
    runAsAdministrator(QString program, QStringList arguments, QByteArray standardInput) = 0;

    // The user-facing explanation when result is the prompt's own refusal
    // (dismissed, not authorized) rather than the command's; none otherwise.
    virtual std::optional<QString> describeRefusal(const ProcessResult& result) const = 0;
};

// The administrator prompt of this platform.
std::shared_ptr<AdminRunner> createAdminRunner();

} // namespace halvex
