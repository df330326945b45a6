#pragma once

#include <QString>
#include <QStringList>

namespace halvex {

// The program's login item on Linux desktops: a desktop entry in the user's
// XDG autostart directory ($XDG_CONFIG_HOME/autostart, by default
// ~/.config/autostart). It is read from disk on every question, so the answer
// is what the desktop will actually do at the next login.
class XdgAutostartEntry final
{
public:
    static constexpr const char* fileName = "halvex-cloud.desktop";

    // With no directory given, $XDG_CONFIG_HOME/autostart is looked up anew
    // on every call.
    explicit XdgAutostartEntry(QString autostartDirectory = {});

    QString path() const;

    // True when the entry exists and neither "Hidden=true" nor
    // "X-GNOME-Autostart-enabled=false" turns it off.
    bool isEnabled() const;

    // Writes the entry afresh, running `program` with `arguments`. On failure
    // returns false and leaves the reason in errorString().
    bool enable(const QString& program, const QStringList& arguments);
    // Removes the entry; an entry that is not there is not an error.
    bool disable();
    QString errorString() const { return m_error; }

    // The Exec value for `program` and `arguments`, quoted and escaped so
    // that any path (blanks, quotes, $, %, backslashes) runs as given.
    static QString execValue(const QString& program, const QStringList& arguments);

    static QString defaultAutostartDirectory();

private:
    QString directory() const;

    QString m_directory;
    QString m_error;
};

} // namespace halvex
