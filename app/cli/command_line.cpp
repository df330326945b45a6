#include "cli/command_line.h"

#include "cli/cli_request.h"
#include "cli/cli_session.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/pending_work.h"

#include "services/vpn_service.h"
#include "services/vpn_service_factory.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace halvex {

namespace {

// Results keep the real standard output; everything else the app writes
// there (its diagnostic lines, with --verbose) is sent to standard error, so
// scripts read only results.
class ResultStream final
{
public:
    ResultStream()
    {
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        m_results = saved >= 0 ? ::fdopen(saved, "w") : nullptr;
        if (m_results) {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        }
    }
    ~ResultStream()
    {
        if (m_results) {
            std::fflush(stdout);
            std::fclose(m_results);
        }
    }
    ResultStream(const ResultStream&) = delete;
    ResultStream& operator=(const ResultStream&) = delete;

    void write(const QString& line) const
    {
        std::FILE* out = m_results ? m_results : stdout;
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
        if (!line.endsWith(u'\n')) {
            std::fputc('\n', out);
        }
        std::fflush(out);
    }

private:
    std::FILE* m_results = nullptr;
};

void writeMessage(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QCoro::Task<void> runAndExit(CliSession& session, CliRequest request)
{
    int exitCode = static_cast<int>(CliExit::failed);
    try {
        exitCode = co_await session.run(std::move(request));
    } catch (const std::exception& e) {
        // Nobody awaits this task: an escaping failure would leave the
        // command waiting for ever instead of saying why it stopped.
        writeMessage(errorText(e));
    }
    QCoreApplication::exit(exitCode);
}

} // namespace

std::optional<int> runCommandLine(int argc, char* argv[], const CliServiceMaker& makeService)
{
    QStringList words;
    for (int i = 1; i < argc; ++i) {
        words.append(QString::fromLocal8Bit(argv[i]));
    }
    if (!CliArguments::isCommand(words)) {
        return std::nullopt;
    }
    const std::variant<CliRequest, QString> parsed = CliArguments::parse(words);
    if (const QString* usageError = std::get_if<QString>(&parsed)) {
        writeMessage(*usageError);
        writeMessage(QStringLiteral("Run halvex_cloud --help for the commands."));
        return static_cast<int>(CliExit::usage);
    }
    const CliRequest request = std::get<CliRequest>(parsed);
    setConsoleLinesShown(request.verbose);
    if (request.command == CliRequest::Command::help) {
        ResultStream().write(CliArguments::helpText());
        return static_cast<int>(CliExit::success);
    }

    ResultStream results;
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("halvex-cloud"));

    VpnService* service = makeService ? makeService() : VpnServiceFactory::createCommandLineService();
    int exitCode = static_cast<int>(CliExit::failed);
    {
        CliSession session(*service, {[&results](const QString& line) { results.write(line); }, &writeMessage});
        // Started from the event loop, so its exit() always finds the loop running.
        QTimer::singleShot(0, &application, [&session, request] { runAndExit(session, request); });
        exitCode = QCoreApplication::exec();
    }
    // The session has stopped its polls. Work the command stopped waiting for
    // (a request that lost against a limit) unwinds before the process ends,
    // and the service client goes while the event loop can still tidy up
    // after its connections.
    WorkEnding ending;
    ending.finish(workEndingLimit);
    delete service;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return exitCode;
}

} // namespace halvex
