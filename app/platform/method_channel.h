#pragma once

#include "core/errors.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace halvex {

struct MethodCall
{
    QString method;
    QVariant arguments;
};

// What a handler answers: a value (possibly none), or "not implemented".
class MethodResult
{
public:
    static MethodResult success(QVariant value = {}) { return MethodResult(false, std::move(value)); }
    static MethodResult notImplemented() { return MethodResult(true, {}); }

    bool isNotImplemented() const { return m_notImplemented; }
    const QVariant& value() const { return m_value; }

private:
    MethodResult(bool notImplemented, QVariant value)
        : m_notImplemented(notImplemented)
        , m_value(std::move(value))
    {
    }

    bool m_notImplemented;
    QVariant m_value;
};

// Raised when nobody answers a channel, or its handler does not implement the method.
class MissingPluginException : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("MissingPluginException"); }
};

// A named message channel between the app library and the host program. The
// host installs a handler; the app invokes methods by name. Both ends live in
// one process, so calls are answered synchronously.
class MethodChannel final
{
public:
    using Handler = std::function<MethodResult(const MethodCall&)>;

    explicit MethodChannel(QString name);

    const QString& name() const { return m_name; }

    // Installs (or, with an empty handler, removes) the handler for this name.
    void setMethodCallHandler(Handler handler) const;

    // Throws MissingPluginException when no handler is installed or the
    // handler answers "not implemented".
    QVariant invokeMethod(const QString& method, const QVariant& arguments = {}) const;

private:
    QString m_name;
};

} // namespace halvex
