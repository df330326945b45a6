#include "services/settings_file.h"

#include "services/serialized_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex {

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// True when anyone but the owner may read, write or run the file.
bool openToOthers(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return (info.st_mode & 0077) != 0;
}

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

} // namespace

SettingsFile::SettingsFile(QString path)
    : m_path(std::move(path))
{
    prepareFile();
    leaveOutSerializedValues();
    m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
}

QString SettingsFile::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/halvex-cloud/halvex-cloud.ini");
}

bool SettingsFile::write(const QList<Change>& changes)
{
    QList<Change> previous;
    bool changesSomething = false;
    for (const auto& [key, value] : changes) {
        const QVariant old = m_settings->value(key);
        const std::optional<QVariant> held = old.isValid() ? std::optional<QVariant>(old) : std::nullopt;
        changesSomething = changesSomething || held != value;
        previous.append({key, held});
    }
    // Qt leaves the file alone when nothing changes, which would read as a
    // failed write below; there is nothing to write, and nothing failed.
    if (!changesSomething) {
        return true;
    }
    for (const auto& [key, value] : changes) {
        apply(key, value);
    }
    const std::optional<FileIdentity> before = fileIdentity(m_path);
    m_settings->sync();
    // Qt writes the whole file anew and renames it into place, so a write
    // that happened leaves another file under the name. Its status cannot
    // tell: it keeps the first error (a malformed line read long ago, an
    // earlier failed write) for the life of the object.
    const std::optional<FileIdentity> after = fileIdentity(m_path);
    const bool written = after.has_value() && after != before;

    // Qt rewrites the file through a temporary copy; make sure no rewrite
    // ever leaves it readable by others.
    if (openToOthers(m_path)) {
        QFile::setPermissions(m_path, ownerOnly);
    }
    if (!written) {
        // What the file holds stays what this object reads and what a later
        // write carries; the failed change is gone.
        for (const auto& [key, value] : std::as_const(previous)) {
            apply(key, value);
        }
    }
    return written;
}

void SettingsFile::apply(const QString& key, const std::optional<QVariant>& value)
{
    if (value) {
        m_settings->setValue(key, *value);
    } else {
        m_settings->remove(key);
    }
}

void SettingsFile::leaveOutSerializedValues()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const std::optional<QByteArray> cleaned = withoutSerializedValues(file.readAll());
    file.close();
    if (!cleaned) {
        return;
    }
    QSaveFile out(m_path);
    if (out.open(QIODevice::WriteOnly) && out.write(*cleaned) == cleaned->size()) {
        out.commit();
    }
    QFile::setPermissions(m_path, ownerOnly);
}

void SettingsFile::prepareFile()
{
    const QFileInfo info(m_path);
    QDir dir = info.absoluteDir();
    if (!dir.exists()) {
        dir.mkpath(QStringLiteral("."));
        QFile::setPermissions(dir.absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray nativePath = QFile::encodeName(m_path);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno == EEXIST && openToOthers(m_path)) {
        QFile::setPermissions(m_path, ownerOnly);
    }
}

} // namespace halvex
