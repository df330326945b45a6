// Command-line arguments: the words (separated by NUL bytes, as in argv) are
// either the desktop program's, a request, or a usage error with a message.

#include "../support/fuzz_input.h"
#include "cli/cli_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace halvex;
    QStringList words;
    for (const QByteArray& word : fuzz::bytes(data, size).split('\0')) {
        words.append(QString::fromLocal8Bit(word));
    }
    if (size == 0) {
        words.clear();
    }
    if (!CliArguments::isCommand(words)) {
        return 0;
    }
    const auto parsed = CliArguments::parse(words);
    if (const QString* usage = std::get_if<QString>(&parsed)) {
        if (usage->isEmpty()) {
            fuzz::fail("a usage error without a message");
        }
        return 0;
    }
    const CliRequest& request = std::get<CliRequest>(parsed);
    if (request.timeout.count() <= 0 &&
        (request.command == CliRequest::Command::connect || request.command == CliRequest::Command::reconnect)) {
        fuzz::fail("a connect that cannot wait");
    }
    return 0;
}
