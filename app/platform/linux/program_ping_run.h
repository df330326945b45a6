#pragma once

#include "platform/ping_output.h"
#include "platform/ping_runner.h"

#include <QProcess>

namespace halvex {

// A run through the ping program, for systems where this process may open
// no ICMP socket. The program's lines become the same records.
class ProgramPingRun final : public PingRun
{
    Q_OBJECT

public:
    ProgramPingRun(const QString& program, const QHostAddress& target, const PingSettings& settings);
    ~ProgramPingRun() override;

    static QStringList arguments(const QHostAddress& target, const PingSettings& settings);

private:
    void readLines();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);

    QProcess m_process;
    PingOutputReader m_reader;
    QByteArray m_partial;
};

} // namespace halvex
