/*
 * Keeps the login item's app path and arguments in one mutex-guarded process-wide record. Enable,
 * disable and status queries go out as method calls over a MethodChannel named by
 * LaunchAtStartup's constants. setup only stores the values. Each getter copies its value under
 * the same lock that setup writes under.
 */
#include "platform/launch_at_startup.h"

#include "platform/method_channel.h"

#include <QMutex>
#include <QVariantMap>

namespace halvex {

namespace {

struct Registration
{
    QMutex mutex;
    QString appPath;
    QStringList arguments;
};

Registration& registration()
{
    static Registration instance;
    return instance;
}

// A new channel is built for each call; nothing is cached between calls.
MethodChannel channel()
{
    return MethodChannel(QString::fromLatin1(LaunchAtStartup::channelName));
}

void setEnabled(bool enabled)
{
    channel().invokeMethod(QString::fromLatin1(LaunchAtStartup::setEnabledMethod),
                           QVariantMap{{QString::fromLatin1(LaunchAtStartup::setEnabledValueKey), enabled}});
}

} // namespace

void LaunchAtStartup::setup(const QString& appPath, const QStringList& arguments)
{
    Registration& r = registration();
    QMutexLocker lock(&r.mutex);
    r.appPath = appPath;
    r.arguments = arguments;
}

QString LaunchAtStartup::appPath()
{
    Registration& r = registration();
    QMutexLocker lock(&r.mutex);
    return r.appPath;
}

QStringList LaunchAtStartup::arguments()
{
    Registration& r = registration();
    QMutexLocker lock(&r.mutex);
    return r.arguments;
}

bool LaunchAtStartup::isEnabled()
{
    // The reply goes through toBool, so an invalid or non-boolean reply reads as false.
    return channel().invokeMethod(QString::fromLatin1(isEnabledMethod)).toBool();
}

void LaunchAtStartup::enable()
{
    setEnabled(true);
}

void LaunchAtStartup::disable()
{
    setEnabled(false);
}

} // namespace halvex
