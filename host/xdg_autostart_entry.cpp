/*
 * Reads, writes and removes the desktop entry that starts the program at login from the XDG
 * autostart directory. enable builds the Exec value in two layers: first each argument is quoted,
 * then the joined line is escaped as a string value. It writes the entry through QSaveFile.
 * isEnabled parses the file on each call and looks only at the [Desktop Entry] group. The
 * directory is either the one passed in or looked up from the environment each time.
 */
#include "xdg_autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace halvex {

namespace {

// This header is the first line that enable writes, and isEnabled compares trimmed lines against
// it for an exact match.
const QString desktopEntryGroup = QStringLiteral("[Desktop Entry]");

bool needsQuoting(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (argument.isEmpty()) {
        // An empty argument must be quoted, or it would vanish from the command line; it becomes
        // "" and stays a separate argument.
        return true;
    }
    return std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return reserved.contains(c); });
}

// Quoting of one argument inside Exec: reserved characters need the whole
// argument in double quotes, and inside them ", `, $ and \ take a backslash.
// A literal % is always doubled, since launchers expand field codes first.
QString quoteArgument(const QString& argument)
{
    QString escaped;
    escaped.reserve(argument.size() + 2);
    // Examples: /opt/my app/run contains a blank and becomes "/opt/my app/run". 50% has no
    // reserved character and becomes 50%%. a$b becomes "a\$b".
    const bool quoted = needsQuoting(argument);
    for (const QChar c : argument) {
        if (c == u'%') {
            escaped += QStringLiteral("%%");
        } else if (quoted && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) {
            escaped += u'\\';
            escaped += c;
        } else {
            escaped += c;
        }
    }
    return quoted ? u'"' + escaped + u'"' : escaped;
}

// The escapes every string value of a desktop entry goes through, applied on
// top of the Exec quoting.
QString escapeStringValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    // The string escapes come on top of the quoting. For example, "a\$b" from quoteArgument is
    // written to the file as "a\\$b", and a launcher first undoes this layer and then the quoting.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool isTrue(QStringView value)
{
    // The match is exact, so "True" or "yes" does not count as true.
    return value == u"true" || value == u"1";
}

bool isFalse(QStringView value)
{
    return value == u"false" || value == u"0";
}

} // namespace

XdgAutostartEntry::XdgAutostartEntry(QString autostartDirectory)
    : m_directory(std::move(autostartDirectory))
{
}

QString XdgAutostartEntry::defaultAutostartDirectory()
{
    // Relative values are invalid and to be ignored.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME falls back to ~/.config. For example,
    // XDG_CONFIG_HOME=conf gives $HOME/.config/autostart.
    const QString base = !configHome.isEmpty() && QDir::isAbsolutePath(configHome)
                             ? configHome
                             : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString XdgAutostartEntry::directory() const
{
    return m_directory.isEmpty() ? defaultAutostartDirectory() : m_directory;
}

QString XdgAutostartEntry::path() const
{
    return directory() + u'/' + QString::fromLatin1(fileName);
}

bool XdgAutostartEntry::isEnabled() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // A missing or unreadable file means the entry is off.
        return false;
    }
    bool inMainGroup = false;
    // A file that exists with neither key counts as enabled. Once a disabling key is seen, a later
    // line cannot turn the entry back on.
    bool enabled = true;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Lines before any group header are skipped, because inMainGroup starts false; keys in
        // other groups are ignored too.
        if (line.startsWith(u'[')) {
            inMainGroup = line == desktopEntryGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || equals < 0) {
            continue;
        }
        // Both sides are trimmed, so "Hidden = true" is read the same as "Hidden=true".
        const QStringView key = QStringView(line).left(equals).trimmed();
        const QStringView value = QStringView(line).mid(equals + 1).trimmed();
        if (key == u"Hidden" && isTrue(value)) {
            enabled = false;
        } else if (key == u"X-GNOME-Autostart-enabled" && isFalse(value)) {
            enabled = false;
        }
    }
    return enabled;
}

QString XdgAutostartEntry::execValue(const QString& program, const QStringList& arguments)
{
    QStringList parts{quoteArgument(program)};
    for (const QString& argument : arguments) {
        parts.append(quoteArgument(argument));
    }
    return escapeStringValue(parts.join(u' '));
}

bool XdgAutostartEntry::enable(const QString& program, const QStringList& arguments)
{
    m_error.clear();
    // mkpath also creates any missing parents, and it succeeds if the directory already exists.
    if (!QDir().mkpath(directory())) {
        m_error = QStringLiteral("cannot create ") + directory();
        return false;
    }
    const QString text = desktopEntryGroup +
                         QStringLiteral("\n"
                                        "Type=Application\n"
                                        "Name=Halvex Cloud\n"
                                        "Comment=Start Halvex Cloud in the tray at login\n"
                                        "Exec=") +
                         execValue(program, arguments) +
                         QStringLiteral("\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    // Written whole or not at all, so a failed write leaves no half entry.
    QSaveFile file(path());
    // Any of the three steps can fail. A failed open or write makes commit unreachable, so the old
    // file, if any, stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        m_error = file.errorString();
        return false;
    }
    return true;
}

bool XdgAutostartEntry::disable()
{
    m_error.clear();
    QFile file(path());
    // QFileInfo::exists follows symlinks, so a symlink that points nowhere reports false; the
    // isSymLink check makes sure such a link is still removed.
    if (!QFileInfo::exists(path()) && !QFileInfo(path()).isSymLink()) {
        return true;
    }
    if (!file.remove()) {
        m_error = file.errorString();
        return false;
    }
    return true;
}

} // namespace halvex
