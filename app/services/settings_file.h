#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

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

    // A key with its new value, or with none to remove it.
    using Change = std::pair<QString, std::optional<QVariant>>;

    // Makes the changes and writes the file; true when this write reached
    // the file, whatever happened before. A failed write is undone, never
    // carried into a later one.
    bool write(const QList<Change>& changes);

private:
    // A forged value Qt would deserialize never reaches it; see withoutSerializedValues().
    void leaveOutSerializedValues();
    void prepareFile();
    void apply(const QString& key, const std::optional<QVariant>& value);

    QString m_path;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace halvex
