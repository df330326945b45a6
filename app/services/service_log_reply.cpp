/*
 * Builds the query a service log request sends and turns the service's JSON reply into a
 * ServiceLogUpdate. serviceLogQuery encodes the cursor's position and log ID.
 * serviceLogUpdateFromReply copies the reply's text, and adds its line numbering only when all
 * four numbering members are present and of the right kind.
 */
#include "services/service_log_reply.h"

#include "core/errors.h"

#include <QUrlQuery>

namespace halvex {

namespace {

// Gives nothing when the member is absent or not an integer, so a float such as 3.0 or a numeric
// string counts as missing instead of failing the whole reply.
std::optional<qint64> integerMember(const Json& reply, const char* name)
{
    const auto it = reply.find(name);
    if (it == reply.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<qint64>();
}

} // namespace

QString serviceLogQuery(const ServiceLogCursor& cursor)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("after"), QString::number(cursor.after));
    query.addQueryItem(QStringLiteral("log"), cursor.log);
    return query.toString(QUrl::FullyEncoded);
}

ServiceLogUpdate serviceLogUpdateFromReply(const Json& reply)
{
    ServiceLogUpdate update;
    const auto data = reply.find("data");
    if (data != reply.end() && !data->is_null()) {
        if (!data->is_string()) {
            throw FormatException(QStringLiteral("The reply's \"data\" is not text"));
        }
        const std::string& text = data->get_ref<const std::string&>();
        update.text = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }
    const auto log = reply.find("log");
    const std::optional<qint64> first = integerMember(reply, "first");
    const std::optional<qint64> next = integerMember(reply, "next");
    const std::optional<qint64> from = integerMember(reply, "from");
    // All four members must be usable together; if any one is missing or of the wrong kind, the
    // update carries only text and its sequence stays empty.
    if (log != reply.end() && log->is_string() && first && next && from) {
        update.sequence = ServiceLogSequence{QString::fromStdString(log->get<std::string>()), *first, *next, *from};
    }
    return update;
}

} // namespace halvex
