/*
 * Keeps one process-wide, mutex-guarded table from channel name to handler, shared by every
 * MethodChannel object with that name. Invoking turns a missing handler or a "not implemented"
 * answer into MissingPluginException with the same text.
 */
#include "platform/method_channel.h"

#include <QHash>
#include <QMutex>

namespace halvex {

namespace {

struct Registry
{
    QMutex mutex;
    QHash<QString, MethodChannel::Handler> handlers;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

MethodChannel::MethodChannel(QString name)
    : m_name(std::move(name))
{
}

void MethodChannel::setMethodCallHandler(Handler handler) const
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (handler) {
        // insert replaces any handler already set under this name.
        r.handlers.insert(m_name, std::move(handler));
    } else {
        r.handlers.remove(m_name);
    }
}

QVariant MethodChannel::invokeMethod(const QString& method, const QVariant& arguments) const
{
    Handler handler;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        // Copied out so the handler runs with the lock released; a name with no entry gives an
        // empty handler.
        handler = r.handlers.value(m_name);
    }
    const QString missing =
        QStringLiteral("No implementation found for method ") + method + QStringLiteral(" on channel ") + m_name;
    if (!handler) {
        throw MissingPluginException(missing);
    }
    MethodResult result = handler(MethodCall{method, arguments});
    if (result.isNotImplemented()) {
        throw MissingPluginException(missing);
    }
    return result.value();
}

} // namespace halvex
