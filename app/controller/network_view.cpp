/*
 * Filters the fetched device list, keeps the addresses named in the service's tunnel table, and
 * joins the two into tray entries and the exit nodes to offer. setDevices and setTunnelTable fill
 * the state that trayDevices and exitNodes read; a device shows online only once both have been
 * given. StatusHistory separately keeps a bounded list of status changes.
 */
#include "controller/network_view.h"

#include "services/tunnel_table.h"

namespace halvex {

namespace {

// A missing or null member gives an empty text; a non-string, such as the number 7, gives its JSON
// text "7".
QString textOf(const Json& record, const char* key)
{
    const auto member = record.find(key);
    if (member == record.end() || member->is_null()) {
        return {};
    }
    if (member->is_string()) {
        return QString::fromStdString(member->get<std::string>());
    }
    return QString::fromStdString(member->dump());
}

bool isTrue(const Json& record, const char* key)
{
    const auto member = record.find(key);
    return member != record.end() && member->is_boolean() && member->get<bool>();
}

} // namespace

void NetworkView::setDevices(const DeviceList& devices, const QString& ownName)
{
    m_devices.clear();
    for (const DeviceRecord& device : devices) {
        // Non-object records are dropped; with an empty ownName no device is left out by name.
        if (!device.is_object() || (!ownName.isEmpty() && textOf(device, "name") == ownName)) {
            continue;
        }
        m_devices.push_back(device);
    }
    m_fetched = true;
}

void NetworkView::setTunnelTable(const QString& text)
{
    try {
        const TunnelTable table = readTunnelTable(text);
        // Cleared only after the read succeeded, so a throwing read leaves the old set and text in
        // place.
        m_online.clear();
        for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
            // Only the keys are kept; trayDevices matches them against each device's "ip" text.
            m_online.insert(entry.key());
        }
        m_tunnelTableText = text;
    } catch (const std::exception&) {
        // The last table read stands until one can be read again.
    }
}

QList<TrayDevice> NetworkView::trayDevices() const
{
    QList<TrayDevice> listed;
    for (const DeviceRecord& device : m_devices) {
        const QString address = textOf(device, "ip");
        listed.append({textOf(device, "name"), address, !address.isEmpty() && m_online.contains(address)});
    }
    return listed;
}

QStringList NetworkView::exitNodes(const std::optional<QString>& documentText) const
{
    QStringList nodes;
    if (documentText) {
        // Parsed without exceptions: malformed text gives a value that is not an object, so the
        // document adds nothing.
        const Json document = Json::parse(documentText->toStdString(), nullptr, false);
        if (document.is_object()) {
            const auto listed = document.find("exit_nodes");
            if (listed != document.end() && listed->is_array()) {
                for (const Json& node : *listed) {
                    const QString text = node.is_string() ? QString::fromStdString(node.get<std::string>())
                                                          : QString::fromStdString(node.dump());
                    // Empty texts and repeats are skipped, so the first occurrence keeps its
                    // place.
                    if (!text.isEmpty() && !nodes.contains(text)) {
                        nodes.append(text);
                    }
                }
            }
        }
    }
    for (const DeviceRecord& device : m_devices) {
        const QString address = textOf(device, "ip");
        if (isTrue(device, "isExitNode") && !address.isEmpty() && !nodes.contains(address)) {
            nodes.append(address);
        }
    }
    return nodes;
}

void StatusHistory::record(const QDateTime& when, const QString& what)
{
    // Only a change is recorded: "Connected" twice in a row adds one line.
    if (what == m_last) {
        return;
    }
    m_last = what;
    m_lines.append(when.toString(Qt::ISODateWithMs) + u' ' + what);
    // Drops the oldest line once the list grows past limit, so at most 500 lines are kept.
    if (m_lines.size() > limit) {
        m_lines.removeFirst();
    }
}

} // namespace halvex
