#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace halvex {

// Which devices may open connections to this machine: device name -> allowed.
// Keeps the order in which names were first set; setting a name again keeps
// its position and takes the new value.
class AllowedDevices final
{
public:
    using Entry = std::pair<QString, bool>;

    void set(const QString& name, bool allowed)
    {
        for (Entry& entry : m_entries) {
            if (entry.first == name) {
                entry.second = allowed;
                return;
            }
        }
        m_entries.append({name, allowed});
    }

    // False for a name that has no entry: unknown devices are blocked.
    bool isAllowed(const QString& name) const
    {
        for (const Entry& entry : m_entries) {
            if (entry.first == name) {
                return entry.second;
            }
        }
        return false;
    }

    bool contains(const QString& name) const
    {
        for (const Entry& entry : m_entries) {
            if (entry.first == name) {
                return true;
            }
        }
        return false;
    }

    const QList<Entry>& entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    friend bool operator==(const AllowedDevices&, const AllowedDevices&) = default;

private:
    QList<Entry> m_entries;
};

} // namespace halvex
