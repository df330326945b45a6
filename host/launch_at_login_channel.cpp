/*
 * Answers the app's launch-at-login calls on a method channel by reading or changing an XDG
 * autostart entry that the caller owns and lends to this object. The constructor installs handle()
 * as the channel's call handler and the destructor clears it, so the lambda that captures this is
 * not left on the channel once the object is gone. handle() dispatches on the method name, and
 * setEnabled() writes or removes the entry, logging failures to the console instead of reporting
 * them to the app.
 */
#include "launch_at_login_channel.h"

#include "core/console.h"

#include "platform/launch_at_startup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariantMap>

namespace halvex {

LaunchAtLoginChannel::LaunchAtLoginChannel(XdgAutostartEntry& loginItem)
    : m_loginItem(loginItem)
    , m_channel(QString::fromLatin1(LaunchAtStartup::channelName))
{
    m_channel.setMethodCallHandler([this](const MethodCall& call) { return handle(call); });
}

LaunchAtLoginChannel::~LaunchAtLoginChannel()
{
    m_channel.setMethodCallHandler({});
}

MethodResult LaunchAtLoginChannel::handle(const MethodCall& call)
{
    if (call.method == QLatin1String(LaunchAtStartup::isEnabledMethod)) {
        return MethodResult::success(m_loginItem.isEnabled());
    }
    if (call.method == QLatin1String(LaunchAtStartup::setEnabledMethod)) {
        // A set call whose arguments are not a map, or whose value is missing or not a boolean,
        // still answers success and leaves the entry alone.
        if (call.arguments.typeId() == QMetaType::QVariantMap) {
            const QVariant value =
                call.arguments.toMap().value(QString::fromLatin1(LaunchAtStartup::setEnabledValueKey));
            // The app always sends a boolean; anything else changes nothing.
            if (value.typeId() == QMetaType::Bool) {
                setEnabled(value.toBool());
            }
        }
        return MethodResult::success();
    }
    return MethodResult::notImplemented();
}

void LaunchAtLoginChannel::setEnabled(bool enabled)
{
    if (!enabled) {
        if (!m_loginItem.disable()) {
            consoleLine(QStringLiteral("[Host] Cannot remove the autostart entry ") + m_loginItem.path() +
                        QStringLiteral(": ") + m_loginItem.errorString());
        }
        return;
    }
    QString program = LaunchAtStartup::appPath();
    QStringList arguments = LaunchAtStartup::arguments();
    // When LaunchAtStartup gives no program path, the entry points at this program's own file with
    // links resolved, and passes --hidden instead of any arguments it gave.
    if (program.isEmpty()) {
        program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        arguments = {QStringLiteral("--hidden")};
    }
    if (!m_loginItem.enable(program, arguments)) {
        consoleLine(QStringLiteral("[Host] Cannot write the autostart entry ") + m_loginItem.path() +
                    QStringLiteral(": ") + m_loginItem.errorString());
    }
}

} // namespace halvex
