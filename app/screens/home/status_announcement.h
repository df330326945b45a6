#pragma once

#include <QString>

#include <optional>

namespace halvex {

// What a screen reader hears when the connection's status changes: "Connected
// to home.example.net" (or "Connected" without a site name), otherwise the
// status word itself. Each status is said once, when it is new; the status
// the screen first shows is not said at all (the user has not asked for it).
class StatusAnnouncement final
{
public:
    static QString textFor(const QString& statusWord, bool connected, const QString& siteName);

    // The text to say for this state, or none when nothing changed.
    std::optional<QString> next(const QString& statusWord, bool connected, const QString& siteName);

private:
    std::optional<QString> m_last;
};

} // namespace halvex
