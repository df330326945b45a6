#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace halvex {

// What a finished program left behind.
struct ProcessResult
{
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};

// Runs program directly, without a shell, and waits for it to end. Without a
// timeout it waits as long as the program runs (an administrator prompt waits
// for the user). standardInput is what the program reads (a secret goes this
// way: every user can read a command line); with none it reads nothing.
// Throws Exception when the program cannot be started, crashes or outlives
// the timeout; the texts name the program, never its arguments or input.
QCoro::Task<ProcessResult> runProcess(QString program,
                                      QStringList arguments,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                      QByteArray standardInput = {});

} // namespace halvex
