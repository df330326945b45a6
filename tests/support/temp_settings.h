#pragma once

#include "services/config_service.h"

#include <QSettings>
#include <QTemporaryDir>

namespace halvex::test {

// Points the settings store at a fresh INI file in a temporary folder for
// the lifetime of the object.
class TempSettings final
{
public:
    TempSettings() { ConfigService::setStorePath(path()); }
    ~TempSettings() { ConfigService::setStorePath(QString()); }

    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("config/halvex-cloud.ini")); }

    // Writes a raw value the way another version of the app might have, then
    // makes the store read the file afresh.
    void writeRaw(const QString& key, const QVariant& value)
    {
        {
            QSettings raw(path(), QSettings::IniFormat);
            raw.setValue(key, value);
        }
        ConfigService::setStorePath(path());
    }

    QVariant readRaw(const QString& key) const
    {
        QSettings raw(path(), QSettings::IniFormat);
        return raw.value(key);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace halvex::test
