#pragma once

#include <QString>
#include <QStringList>

namespace halvex {

// The app's side of launch at login. It asks the host over the launch-at-login
// channel; the host owns the login item itself. Failures surface as Error
// exceptions (a missing host answers MissingPluginException).
class LaunchAtStartup final
{
public:
    static constexpr const char* channelName = "halvex.cloud/launch_at_startup";
    static constexpr const char* isEnabledMethod = "launchAtStartupIsEnabled";
    static constexpr const char* setEnabledMethod = "launchAtStartupSetEnabled";
    static constexpr const char* setEnabledValueKey = "setEnabledValue";

    // Records what the login item should start: the resolved executable and
    // its arguments. The host reads them back when it writes the login item.
    static void setup(const QString& appPath, const QStringList& arguments);
    static QString appPath();
    static QStringList arguments();

    static bool isEnabled();
    static void enable();
    static void disable();
};

} // namespace halvex
