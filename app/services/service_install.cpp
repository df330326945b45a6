// The installation under the administrator prompt, apart from the rest of the
// installer because of its two attempts and their reporting.

#include "core/console.h"
#include "core/errors.h"

#include "platform/admin_runner.h"
#include "services/install_script.h"
#include "services/service_installer.h"

#include <QFile>

namespace halvex {

namespace {

// The same prefix as the installer's other log lines, so both files write to one console stream.
void log(const QString& line)
{
    consoleLine(QStringLiteral("[DesktopVpnService] ") + line);
}

// Removes the script file, if it is still there, whichever way the attempt ended.
void removeScript(const QString& path)
{
    // Checking first keeps the usual case, where the script is already gone, free of warnings.
    if (!QFile::exists(path)) {
        return;
    }
    QFile file(path);
    if (file.remove()) {
        log(QStringLiteral("Cleaned up temporary script"));
    } else {
        log(QStringLiteral("Warning: Could not delete temporary script: ") + file.errorString());
    }
}

} // namespace

QCoro::Task<void> ServiceInstaller::installService()
{
    // Holding a shared pointer to itself keeps the members valid across the awaits even if the
    // caller drops the installer. This requires the installer to be owned by a shared_ptr.
    const auto self = shared_from_this();
    // Throws before any prompt appears when the architecture is unsupported or the binary is
    // missing, and the exception leaves installService.
    const QString binary = tessarineBinary();
    // Both attempts use the secret read here, even if setSecret is called during the awaits.
    const QString secret = m_secret;
    const QString prompt = m_adminRunner->promptName();
    log(QStringLiteral("Installing tessarine service..."));

    // Script attempt: the script runs the binary, so that the prompt names a
    // short command instead of the binary's long path with its arguments.
    std::optional<ProcessResult> scriptResult;
    std::optional<QString> scriptError;
    QString scriptPath;
    // Failures while writing or running the script are recorded rather than propagated, so the
    // direct attempt still follows.
    try {
        const QString directory = m_settings.scriptDirectory.isEmpty()
                                      ? ServiceInstallerSettings::defaultScriptDirectory()
                                      : m_settings.scriptDirectory;
        // scriptPath is set only when the write returns, so a failed write leaves it empty and
        // nothing is removed below.
        scriptPath = writeInstallScript(directory, binary, secret);
        log(QStringLiteral("Created temporary script at: ") + scriptPath);
        log(QStringLiteral("Attempting elevation with script file approach..."));
        const QStringList scriptArguments{scriptPath};
        // Standard input stays empty: the secret was handed to writeInstallScript instead.
        scriptResult =
            co_await m_adminRunner->runAsAdministrator(QStringLiteral("/bin/bash"), scriptArguments, QByteArray());
        if (scriptResult->exitCode != 0) {
            log(QStringLiteral("Script approach failed with exit code: %1").arg(scriptResult->exitCode));
            if (!scriptResult->standardError.isEmpty()) {
                log(QStringLiteral("Script stderr: ") + redacted(scriptResult->standardError));
            }
            if (!scriptResult->standardOutput.isEmpty()) {
                log(QStringLiteral("Script stdout: ") + redacted(scriptResult->standardOutput));
            }
        } else {
            log(QStringLiteral("Script approach succeeded"));
            if (!scriptResult->standardOutput.isEmpty()) {
                log(QStringLiteral("Script stdout: ") + redacted(scriptResult->standardOutput));
            }
        }
    } catch (const std::exception& error) {
        // The text is redacted before it is kept, since exception text may carry the secret.
        scriptError = redacted(errorText(error));
        log(QStringLiteral("Script approach failed with exception: ") + *scriptError);
    }
    // Only a file this attempt created is removed, never one found at its name.
    if (!scriptPath.isEmpty()) {
        removeScript(scriptPath);
    }

    // The result starts as the script attempt's and is replaced only when a direct attempt runs
    // and returns.
    std::optional<ProcessResult> result = scriptResult;
    // The direct attempt runs when the script attempt threw or exited nonzero.
    if (!scriptResult || scriptResult->exitCode != 0) {
        QString details;
        if (scriptResult) {
            details = QStringLiteral("Exit code: %1").arg(scriptResult->exitCode);
            if (!scriptResult->standardError.isEmpty()) {
                details += QStringLiteral(", Stderr: ") + redacted(scriptResult->standardError);
            }
            if (!scriptResult->standardOutput.isEmpty()) {
                details += QStringLiteral(", Stdout: ") + redacted(scriptResult->standardOutput);
            }
        }
        if (scriptError) {
            details += QStringLiteral(", Exception: ") + *scriptError;
        }
        log(QStringLiteral("Script approach failed. ") + details);
        log(QStringLiteral("Trying direct ") + prompt + QStringLiteral(" approach..."));

        std::optional<QString> directError;
        try {
            // The secret goes on standard input, which pkexec hands on; never as an argument.
            const QStringList installArguments{QStringLiteral("install")};
            // If this call throws, result keeps the failed script result and directError reports
            // the exception.
            result = co_await m_adminRunner->runAsAdministrator(binary, installArguments, secret.toUtf8() + '\n');
            if (result->exitCode != 0) {
                log(QStringLiteral("Direct approach also failed with exit code: %1").arg(result->exitCode));
                if (!result->standardError.isEmpty()) {
                    log(QStringLiteral("Direct stderr: ") + redacted(result->standardError));
                }
                if (!result->standardOutput.isEmpty()) {
                    log(QStringLiteral("Direct stdout: ") + redacted(result->standardOutput));
                }
            } else {
                log(QStringLiteral("Direct approach succeeded after script approach failed"));
            }
        } catch (const std::exception& error) {
            directError = redacted(errorText(error));
        }
        // Only an exception in the direct attempt ends here. A nonzero direct exit falls through
        // to the failure reporting below.
        if (directError) {
            log(QStringLiteral("Direct approach also failed with exception: ") + *directError);
            QStringList lines{QStringLiteral("Both elevation methods failed:")};
            if (scriptError) {
                lines.append(QStringLiteral("Script approach error: ") + *scriptError);
            }
            // The script's exit details go into the message only when it ran and failed. A thrown
            // script error is reported by the line above.
            if (scriptResult && scriptResult->exitCode != 0) {
                lines.append(QStringLiteral("Script approach exit code: %1").arg(scriptResult->exitCode));
                lines.append(QStringLiteral("Script approach stderr: ") + redacted(scriptResult->standardError));
                lines.append(QStringLiteral("Script approach stdout: ") + redacted(scriptResult->standardOutput));
            }
            lines.append(QStringLiteral("Direct approach error: ") + *directError);
            throw Exception(QStringLiteral("Failed to elevate privileges: ") + lines.join(QLatin1Char('\n')));
        }
    }

    if (!result) {
        throw Exception(
            QStringLiteral("Failed to execute installation - no result obtained from any elevation method"));
    }
    // Exit 0 from either attempt counts only once the service answers. waitForServiceReachable
    // throws on a rejected secret or a timeout.
    if (result->exitCode == 0) {
        log(QStringLiteral("Service install command reported success"));
        co_await waitForServiceReachable();
        log(QStringLiteral("Service installed successfully"));
        co_return;
    }

    log(QStringLiteral("Installation failed. Exit code: %1").arg(result->exitCode));
    log(QStringLiteral("Stdout: ") + redacted(result->standardOutput));
    log(QStringLiteral("Stderr: ") + redacted(result->standardError));
    // The runner is asked first about a failed result. When it returns a text, that replaces the
    // message built from stderr.
    if (const auto refusal = m_adminRunner->describeRefusal(*result)) {
        throw Exception(*refusal);
    }
    // Stderr is redacted, then trimmed, for the error text.
    throw Exception(QStringLiteral("Failed to install service: ") + redacted(result->standardError).trimmed());
}

} // namespace halvex
