#include "platform/process_runner.h"

#include "core/errors.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QFileInfo>
#include <QProcess>

namespace halvex {

QCoro::Task<ProcessResult>
runProcess(QString program, QStringList arguments, std::optional<std::chrono::milliseconds> timeout)
{
    const QString name = QFileInfo(program).fileName();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Nothing is fed to the program; it must not wait for input.
    process.setStandardInputFile(QProcess::nullDevice());

    // Waiting for "started" alone would sit out its whole limit when the
    // program cannot start; the state change reports both outcomes.
    process.start();
    while (process.state() == QProcess::Starting) {
        co_await qCoro(&process, &QProcess::stateChanged);
    }
    if (process.error() == QProcess::FailedToStart) {
        throw Exception(QStringLiteral("Could not start ") + name + QStringLiteral(": ") + process.errorString());
    }
    const bool finished = process.state() == QProcess::NotRunning ||
                          co_await qCoro(process).waitForFinished(timeout.value_or(std::chrono::milliseconds{-1}));
    if (!finished) {
        process.kill();
        process.waitForFinished();
        throw Exception(name + QStringLiteral(" did not finish within %1 ms").arg(timeout ? timeout->count() : 0));
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        throw Exception(name + QStringLiteral(" crashed"));
    }
    co_return ProcessResult{process.exitCode(),
                            QString::fromUtf8(process.readAllStandardOutput()),
                            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace halvex
