#include "platform/process_runner.h"

#include "core/errors.h"
#include "core/pending_work.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>

#include <coroutine>
#include <memory>

namespace halvex {

namespace {

// Resumes once the process has left the Starting state, whether it started or
// failed to. The resumption is queued: the caller may end, and destroy the
// process, as soon as it runs again.
struct LeftStartingState
{
    QProcess& process;

    bool await_ready() const { return process.state() != QProcess::Starting; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            &process, &QProcess::stateChanged, &process, [this, connection, waiting](QProcess::ProcessState state) {
                if (state == QProcess::Starting) {
                    return;
                }
                QObject::disconnect(*connection);
                QMetaObject::invokeMethod(
                    &process, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
            });
    }

    void await_resume() const {}
};

} // namespace

QCoro::Task<ProcessResult> runProcess(QString program,
                                      QStringList arguments,
                                      std::optional<std::chrono::milliseconds> timeout,
                                      QByteArray standardInput)
{
    const QString name = QFileInfo(program).fileName();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Without input the program must not wait for any.
    if (standardInput.isEmpty()) {
        process.setStandardInputFile(QProcess::nullDevice());
    }

    // Waiting for "started" alone would sit out its whole limit when the
    // program cannot start; the state change reports both outcomes.
    // Ending the program ends the program we wait for, where we may: one that
    // already runs as another user cannot be stopped and is waited for.
    const PendingOperation pending([&process] { process.kill(); });
    process.start();
    co_await LeftStartingState{process};
    pending.throwIfCancelled();
    if (process.error() == QProcess::FailedToStart) {
        throw Exception(QStringLiteral("Could not start ") + name + QStringLiteral(": ") + process.errorString());
    }
    if (!standardInput.isEmpty()) {
        process.write(standardInput);
        process.closeWriteChannel();
    }
    const bool finished = process.state() == QProcess::NotRunning ||
                          co_await qCoro(process).waitForFinished(timeout.value_or(std::chrono::milliseconds{-1}));
    pending.throwIfCancelled();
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
