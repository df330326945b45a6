#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <optional>

namespace halvex {

// Once per start the app compares its own version with the one published on
// the maker's website. Nothing here fails outward: a missing website, a
// time-out or an unreadable version all end as "no update".
class VersionService final
{
public:
    VersionService() = delete;

    static constexpr const char* versionAssetPath = ":/assets/version.txt";
    static constexpr const char* publishedVersionPath = "/app-version.txt";
    static constexpr std::chrono::milliseconds defaultRequestTimeout{10000};

    // Where to look. The website defaults to the build's HALVEX_WEBSITE_URL;
    // an empty one means no check and no network access at all. Tests point
    // these at a loopback server and files of their own.
    struct Settings
    {
        QUrl websiteUrl;
        QString versionAsset;
        std::chrono::milliseconds requestTimeout;
    };
    static Settings defaultSettings();
    static void setSettings(const Settings& settings);
    static const Settings& settings();

    // The published version when it is newer than ours; none otherwise.
    static QCoro::Task<std::optional<QString>> checkForUpdate();
    // The shipped version text, "0.0.0" when it cannot be read.
    static QCoro::Task<QString> getCurrentVersion();
    // -1 when a is older than b, 1 when newer, 0 when equal. Throws
    // FormatException("Invalid version format: " + text).
    static int compareVersions(const QString& a, const QString& b);

private:
    static QCoro::Task<std::optional<QString>> _fetchLatestVersion();
    static std::array<qint64, 3> _parseVersion(const QString& text);
};

} // namespace halvex
