#include "services/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace

SettingsFile::SettingsFile(QString path)
    : m_path(std::move(path))
{
    prepareFile();
    m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
}

QString SettingsFile::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/halvex-cloud/halvex-cloud.ini");
}

bool SettingsFile::sync()
{
    m_settings->sync();
    // Qt rewrites the file through a temporary copy; make sure no rewrite
    // ever leaves it readable by others.
    if (openToOthers(m_path)) {
        QFile::setPermissions(m_path, ownerOnly);
    }
    return m_settings->status() == QSettings::NoError;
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
