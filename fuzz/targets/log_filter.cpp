// Log filter: the first part names a level, the second is the search text,
// the rest are log lines. The filter keeps a subset in order and agrees with
// passes() line by line.

#include "logs/log_filter.h"

#include "../support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace halvex;
    const QList<QByteArray> input = fuzz::parts(fuzz::bytes(data, size), 3);
    const QString levelName = QString::fromUtf8(input[0]);
    const LogLevel level = LogFilter::levelFromName(levelName).value_or(LogLevel::debug);
    (void)LogFilter::label(level);
    const LogFilter filter(level, QString::fromUtf8(input[1]));
    const QStringList lines = QString::fromUtf8(input[2]).split(QLatin1Char('\n'));

    const QStringList kept = filter.apply(lines);
    qsizetype next = 0;
    for (const QString& line : lines) {
        if (filter.passes(line)) {
            if (next >= kept.size() || kept[next] != line) {
                fuzz::fail("apply() disagrees with passes()");
            }
            ++next;
        }
    }
    if (next != kept.size()) {
        fuzz::fail("apply() kept a line passes() refuses");
    }
    return 0;
}
