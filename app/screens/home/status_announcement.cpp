#include "screens/home/status_announcement.h"

namespace halvex {

// Builds the spoken form of a connection status: "Connected to <site>" only when the flag, the
// exact word "Connected" and a site name all agree, else the word as given.
QString StatusAnnouncement::textFor(const QString& statusWord, bool connected, const QString& siteName)
{
    // The flag stays up while disconnecting: the word tells the state.
    if (connected && statusWord == u"Connected" && !siteName.isEmpty()) {
        return u"Connected to " + siteName;
    }
    return statusWord;
}

std::optional<QString> StatusAnnouncement::next(const QString& statusWord, bool connected, const QString& siteName)
{
    const QString text = textFor(statusWord, connected, siteName);
    if (m_last == text) {
        return std::nullopt;
    }
    const bool first = !m_last.has_value();
    m_last = text;
    // The first status is recorded but not spoken, and an empty text is recorded silently.
    // Example: "Connecting" first gives none, then "Connected" with site "x" gives "Connected to
    // x", and the same state again gives none.
    if (first || text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace halvex
