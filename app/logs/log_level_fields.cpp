#include "logs/log_level_fields.h"

#include "logs/ascii_fold.h"

namespace halvex {

namespace {

// What follows "level=": the name of one of the four levels, in any case.
template <typename Text> LogLevelFields fieldAfter(Text rest)
{
    const auto startsWith = [&rest](const char* name) {
        qsizetype i = 0;
        for (; name[i] != '\0'; ++i) {
            if (i >= rest.size() || AsciiFold::fold(rest[i]) != name[i]) {
                return false;
            }
        }
        return true;
    };
    if (startsWith("debug")) {
        return static_cast<LogLevelFields>(LogLevelField::debug);
    }
    if (startsWith("info")) {
        return static_cast<LogLevelFields>(LogLevelField::info);
    }
    if (startsWith("warn")) {
        return static_cast<LogLevelFields>(LogLevelField::warn);
    }
    if (startsWith("error")) {
        return static_cast<LogLevelFields>(LogLevelField::error);
    }
    return 0;
}

constexpr char prefix[] = "level=";
constexpr qsizetype prefixLength = sizeof prefix - 1;

// Most lines carry one level field: look for the common prefix and test
// what follows each occurrence.
template <typename Text> LogLevelFields fieldsOf(Text line)
{
    LogLevelFields fields = 0;
    const qsizetype last = line.size() - prefixLength;
    for (qsizetype at = 0; at <= last; ++at) {
        if (AsciiFold::fold(line[at]) != 'l') {
            continue;
        }
        qsizetype i = 1;
        while (i < prefixLength && AsciiFold::fold(line[at + i]) == prefix[i]) {
            ++i;
        }
        if (i == prefixLength) {
            fields |= fieldAfter(line.sliced(at + prefixLength));
        }
    }
    return fields;
}

} // namespace

LogLevelFields logLevelFields(QStringView line)
{
    return fieldsOf(line);
}

LogLevelFields logLevelFields(QByteArrayView utf8Line)
{
    return fieldsOf(utf8Line);
}

} // namespace halvex
