/*
 * Runs the ping program as a child process and turns its output into ping records. The constructor
 * builds arguments from the settings and starts the process on the next event loop turn. readLines
 * cuts standard output into whole lines for the PingOutputReader and delivers each record; a
 * summary record ends the run. onFinished and onError turn an exit before the summary into a
 * failure.
 */
#include "platform/linux/program_ping_run.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace halvex {

QStringList ProgramPingRun::arguments(const QHostAddress& target, const PingSettings& settings)
{
    // An interval of 1500 ms becomes "1.5", printed with up to six significant digits; a timeout
    // of 2500 ms rounds up to a wait of 3, and 0 is raised to 1.
    const double interval = static_cast<double>(settings.interval.count()) / 1000.0;
    // -W takes whole seconds; never wait less than asked.
    const auto wait = static_cast<long long>(std::ceil(static_cast<double>(settings.timeout.count()) / 1000.0));
    return {
        target.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("-6") : QStringLiteral("-4"),
        QStringLiteral("-n"),
        QStringLiteral("-O"),
        QStringLiteral("-c"),
        QString::number(settings.count),
        QStringLiteral("-i"),
        QString::number(interval, 'g', 6),
        QStringLiteral("-W"),
        QString::number(qMax(1LL, wait)),
        QStringLiteral("-t"),
        QString::number(settings.ttl),
        target.toString(),
    };
}

ProgramPingRun::ProgramPingRun(const QString& program, const QHostAddress& target, const PingSettings& settings)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments(target, settings));
    // Numbers and words as the reader expects them, whatever the user's locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    m_process.setProcessEnvironment(environment);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ProgramPingRun::readLines);
    connect(&m_process, &QProcess::finished, this, &ProgramPingRun::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &ProgramPingRun::onError);
    // Started from the event loop so listeners connected after construction also hear a failure to
    // start.
    QTimer::singleShot(0, this, [this] { m_process.start(); });
}

ProgramPingRun::~ProgramPingRun()
{
    // Disconnected first so that killing the process cannot call onFinished or onError on a run
    // being destroyed; the kill waits at most one second.
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

void ProgramPingRun::readLines()
{
    // Output can end mid-line; the unfinished tail stays in m_partial until its newline arrives.
    m_partial += m_process.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_partial.left(end));
        m_partial.remove(0, end + 1);
        const QList<PingRecord> records = m_reader.feed(line);
        for (const PingRecord& record : records) {
            // A listener may delete the run while a record is delivered; self then turns null and
            // the loop stops before touching any member.
            QPointer<ProgramPingRun> self(this);
            if (record.summary) {
                finish(*record.summary);
            } else {
                deliver(record);
            }
            if (!self || isDone()) {
                return;
            }
        }
    }
}

void ProgramPingRun::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // Output still buffered when the process ends is read first, since it may hold the statistics
    // that finish the run.
    readLines();
    if (isDone()) {
        return;
    }
    const QString reason = QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
    if (status == QProcess::CrashExit) {
        fail(QStringLiteral("ping ended abnormally"));
    } else if (!reason.isEmpty()) {
        fail(reason);
    } else {
        fail(QStringLiteral("ping ended with status ") + QString::number(exitCode) +
             QStringLiteral(" before its statistics"));
    }
}

void ProgramPingRun::onError(QProcess::ProcessError error)
{
    // Other error kinds are ignored here; a process that started and then ended reaches
    // onFinished.
    if (error == QProcess::FailedToStart && !isDone()) {
        fail(QStringLiteral("Cannot run ") + m_process.program() + QStringLiteral(": ") + m_process.errorString());
    }
}

} // namespace halvex
