#pragma once

#include "core/json.h"

#include "services/allowed_devices.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace halvex {

class FileChooser;

// Everything the app keeps between runs, over a per-user INI file that is
// created owner-only (it holds the device's keys and the pairing secret).
// The store is synchronous; reading operations never throw and fall back to
// their defaults with a console line.
class ConfigService final
{
public:
    ConfigService() = delete;

    // Preference keys.
    static constexpr const char* nebulaYamlKey = "nebula_yaml";
    static constexpr const char* nebulaConfigKey = "nebula_config";
    static constexpr const char* allowedDevicesKey = "allowed_devices";
    static constexpr const char* allowedDevicesJsonKey = "allowed_devices_json";
    static constexpr const char* cachedPublicDevicesKey = "cached_public_devices";
    static constexpr const char* useRelaysKey = "use_relays";
    static constexpr const char* selectedExitNodeKey = "selected_exit_node";
    static constexpr const char* autoConnectIntentKey = "auto_connect_intent";
    static constexpr const char* autoStartWithOsKey = "auto_start_with_os";
    static constexpr const char* serviceSecretKey = "service_secret";

    // Where the store lives. Defaults to halvex-cloud.ini in the user's
    // config directory; tests point it at a file of their own.
    static void setStorePath(const QString& iniPath);
    static QString storePath();

    // The configuration document (compact JSON text).
    static std::optional<QString> loadSavedConfig();
    static void updateConfigDirectly(const QString& documentText);
    static void clearConfig();

    // Import: parse YAML, complete with defaults, store. Throws FormatException
    // ("Invalid YAML: ...") or the failure's own error; nothing is stored then.
    static void saveConfig(const QString& text);
    // Lets the user choose one yaml, yml or json file and returns its text.
    static QCoro::Task<QString> uploadConfigFile(FileChooser& chooser);

    static AllowedDevices loadAllowedDevices();
    static void saveAllowedDevices(const AllowedDevices& devices);
    static AllowedDevices decodeLegacyAllowedDevices(const QStringList& entries);

    static DeviceList loadCachedPublicDevices();
    static void saveCachedPublicDevices(const DeviceList& devices);

    static QString getOrGenerateSecret();

    // "Unknown Site", "Invalid Config" or the first key of static_host_map.
    static QString parseSiteName(const QString& documentText);

    // Simple switches.
    static bool loadUseRelays();
    static void saveUseRelays(bool useRelays);
    static std::optional<QString> loadSelectedExitNode();
    // An empty or absent value removes the key.
    static void saveSelectedExitNode(const std::optional<QString>& exitNode);
    static std::optional<bool> loadAutoConnectIntent();
    static void saveAutoConnectIntent(bool intent);

    // Launch at login.
    static void initializeLaunchAtStartup();
    static bool getAutoStartWithOS();
    // Throws Exception("Failed to set auto-start: " + cause).
    static void setAutoStartWithOS(bool enabled);

private:
    static QString _generateRandomString();
    static QString _parseSiteNameFromDoc(const Json& document);
};

} // namespace halvex
