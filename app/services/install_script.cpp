#include "services/install_script.h"

#include "core/errors.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex {

namespace {

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace

QString shellQuote(const QString& text)
{
    // Inside single quotes nothing is special but the single quote itself,
    // which is closed, escaped and reopened.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString installScriptContent(const QString& binaryPath, const QString& secret)
{
    // printf is a builtin: the pipe is fed by bash itself, no program gets
    // the secret as an argument.
    return QStringLiteral("#!/bin/bash\nprintf '%s\\n' ") + shellQuote(secret) + QStringLiteral(" | ") +
           shellQuote(binaryPath) + QStringLiteral(" install\n");
}

QString randomInstallScriptName()
{
    QString digits;
    for (int i = 0; i < 4; ++i) {
        digits += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    }
    return QStringLiteral("install_tessarine_") + digits + QStringLiteral(".sh");
}

QString
writeInstallScript(const QString& directory, const QString& binaryPath, const QString& secret, const QString& name)
{
    const QByteArray nativeDirectory = QFile::encodeName(directory);
    struct stat folder
    {
    };
    if (::lstat(nativeDirectory.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        throw Exception(QStringLiteral("Could not create temporary script in ") + directory +
                        QStringLiteral(": it is not a folder"));
    }
    if (folder.st_uid != ::geteuid() || (folder.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw Exception(QStringLiteral("Could not create temporary script in ") + directory +
                        QStringLiteral(": the folder is not private to this user"));
    }
    const QString path = directory + QLatin1Char('/') + name;
    const QByteArray nativePath = QFile::encodeName(path);
    // O_EXCL with O_NOFOLLOW: never write through a file or link that someone
    // placed at the predictable name beforehand.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU);
    if (fd < 0) {
        throw Exception(QStringLiteral("Could not create temporary script at ") + path + QStringLiteral(": ") +
                        systemErrorText(errno));
    }
    // The mode is set again because the process's umask may have narrowed it.
    const bool written = ::fchmod(fd, S_IRWXU) == 0 && writeAll(fd, installScriptContent(binaryPath, secret).toUtf8());
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(nativePath.constData());
        throw Exception(QStringLiteral("Could not write temporary script at ") + path + QStringLiteral(": ") +
                        systemErrorText(error));
    }
    return path;
}

} // namespace halvex
