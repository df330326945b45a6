/*
 * Turns the lighthouse's device list reply into a DeviceList. It accepts a bare JSON array, or an
 * object whose "data" member is an array, and throws an Exception naming the flaw otherwise.
 */
#include "core/errors.h"
#include "document/json_text.h"

#include "services/tessarine_service.h"

namespace halvex {

namespace {

Exception malformed(const QString& detail)
{
    return Exception(QStringLiteral("Malformed device list reply from lighthouse (") + detail + QLatin1Char(')'));
}

} // namespace

DeviceList TessarineService::parseDevicesReply(const QString& replyText)
{
    Json reply;
    try {
        reply = decodeJson(replyText);
    } catch (const std::exception&) {
        throw malformed(QStringLiteral("not JSON"));
    }

    // list points into reply, so [..] and {"data":[..]} give the same devices.
    const Json* list = &reply;
    if (reply.is_object()) {
        const auto data = reply.find("data");
        if (data == reply.end()) {
            throw malformed(QStringLiteral("no \"data\" field"));
        }
        if (data->is_null()) {
            throw malformed(QStringLiteral("\"data\" is null"));
        }
        if (!data->is_array()) {
            throw malformed(QStringLiteral("\"data\" is ") + jsonKindName(*data) + QStringLiteral(", expected a list"));
        }
        list = &*data;
    } else if (!reply.is_array()) {
        throw malformed(jsonKindName(reply));
    }

    DeviceList devices;
    for (const Json& element : *list) {
        // Elements that are not objects are skipped, so [{"id":1}, 2, null] gives one device.
        if (element.is_object()) {
            devices.push_back(element);
        }
    }
    return devices;
}

} // namespace halvex
