#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace halvex {

// The per-user INI file behind the settings store. It holds key material, so
// the file is created owner-only before Qt first writes it (later rewrites
// keep the mode) and its folder is owner-only too when we create it.
class SettingsFile final
{
public:
    explicit SettingsFile(QString path);

    static QString defaultPath();

    const QString& path() const { return m_path; }
    QSettings& settings() { return *m_settings; }

    // Writes pending changes; false when the file could not be written.
    bool sync();

private:
    void prepareFile();

    QString m_path;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace halvex
