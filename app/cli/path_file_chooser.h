#pragma once

#include "platform/file_chooser.h"

namespace halvex {

// "Chooses" the file named on the command line, when its extension is one
// the chooser would offer.
class PathFileChooser final : public FileChooser
{
public:
    explicit PathFileChooser(QString path)
        : m_path(std::move(path))
    {
    }

    static bool hasExtension(const QString& path, const QStringList& extensions)
    {
        for (const QString& extension : extensions) {
            if (path.endsWith(u'.' + extension, Qt::CaseInsensitive)) {
                return true;
            }
        }
        return false;
    }

    QCoro::Task<QStringList> chooseFile(const QString& title, const QStringList& extensions) override
    {
        Q_UNUSED(title);
        co_return hasExtension(m_path, extensions) ? QStringList{m_path} : QStringList();
    }

private:
    QString m_path;
};

} // namespace halvex
