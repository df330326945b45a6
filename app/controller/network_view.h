#pragma once

#include "core/json.h"

#include "services/tray_menu.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace halvex {

// What the home page knows of the network beside its own connection, for
// the tray while the window is hidden and for the diagnostics: the device
// list as fetched after the last connect (without this device) and which of
// those devices the service has a tunnel to.
class NetworkView final
{
public:
    // Keeps the list, leaving out the device named `ownName` (this one).
    void setDevices(const DeviceList& devices, const QString& ownName);
    // The service's tunnel table as JSON text; a text that cannot be read
    // keeps the last one.
    void setTunnelTable(const QString& text);

    const DeviceList& devices() const { return m_devices; }
    bool hasDevices() const { return m_fetched; }
    const QString& tunnelTableText() const { return m_tunnelTableText; }

    // The devices with their online flag, in the order fetched.
    QList<TrayDevice> trayDevices() const;
    // The exit nodes to offer: the document's "exit_nodes", then the fetched
    // devices that are exit nodes and not among them.
    QStringList exitNodes(const std::optional<QString>& documentText) const;

private:
    DeviceList m_devices;
    bool m_fetched = false;
    QSet<QString> m_online;
    QString m_tunnelTableText;
};

// The status words and network contact of this session, oldest first, for
// the diagnostics: each change once, with its local time.
class StatusHistory final
{
public:
    static constexpr qsizetype limit = 500;

    void record(const QDateTime& when, const QString& what);
    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
    QString m_last;
};

} // namespace halvex
