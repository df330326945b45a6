#pragma once

#include "xdg_autostart_entry.h"

#include "platform/method_channel.h"

namespace halvex {

// The host's end of the launch-at-login channel: the app asks whether the
// program starts at login and switches that on or off; the host keeps the
// login item. Installed for as long as this object lives.
class LaunchAtLoginChannel final
{
public:
    explicit LaunchAtLoginChannel(XdgAutostartEntry& loginItem);
    ~LaunchAtLoginChannel();

    LaunchAtLoginChannel(const LaunchAtLoginChannel&) = delete;
    LaunchAtLoginChannel& operator=(const LaunchAtLoginChannel&) = delete;

    MethodResult handle(const MethodCall& call);

private:
    void setEnabled(bool enabled);

    XdgAutostartEntry& m_loginItem;
    MethodChannel m_channel;
};

} // namespace halvex
