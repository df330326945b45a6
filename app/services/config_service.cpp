/*
 * Keeps the app's settings in one process-wide SettingsFile guarded by a mutex. The file is opened
 * on first use, at the path given to setStorePath or else at SettingsFile::defaultPath. Every read
 * and write goes through withSettings. Calling setStorePath after the file is open drops it, and
 * the next access reopens at the new path. The private readers return nullopt for absent keys, and
 * the writers throw Exception when the file cannot be written; the public loaders catch, log and
 * fall back to empty or default values. Allowed devices are kept as a JSON object, and the older
 * list form is migrated on first load.
 */
#include "services/config_service.h"

#include "core/console.h"
#include "core/errors.h"

#include "platform/launch_at_startup.h"
#include "services/secret_generator.h"
#include "services/settings_file.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>

#include <memory>

namespace halvex {

namespace {

// State shared by every ConfigService call: the mutex serializes all use of file, and an empty
// path means the default location.
struct Store
{
    QMutex mutex;
    QString path;
    std::unique_ptr<SettingsFile> file;
};

Store& store()
{
    // A function-local static is built once, on first call, and C++ makes that initialization
    // thread-safe.
    static Store instance;
    return instance;
}

// Runs `work` on the open settings file; the file is opened on first use.
template <typename Work> auto withSettings(Work&& work)
{
    Store& s = store();
    // The lock is held while work runs, and QMutex is not recursive, so work must never call
    // withSettings again.
    QMutexLocker lock(&s.mutex);
    if (!s.file) {
        // Opening late lets setStorePath still redirect the store before the first access.
        s.file = std::make_unique<SettingsFile>(s.path.isEmpty() ? SettingsFile::defaultPath() : s.path);
    }
    return work(*s.file);
}

QString key(const char* name)
{
    // Keys are ASCII constants, so the Latin-1 conversion is exact.
    return QString::fromLatin1(name);
}

std::optional<QString> readText(const char* name)
{
    return withSettings([&](SettingsFile& file) -> std::optional<QString> {
        const QVariant value = file.settings().value(key(name));
        // An absent key gives nullopt, which callers can tell apart from a stored empty text.
        if (!value.isValid()) {
            return std::nullopt;
        }
        // A text holding commas can come back as a list from an INI file
        // that another program wrote unquoted.
        if (value.typeId() == QMetaType::QStringList) {
            // For example, a stored a,b that reads back as the list ["a","b"] is joined to "a,b"
            // again.
            return value.toStringList().join(QLatin1Char(','));
        }
        return value.toString();
    });
}

std::optional<bool> readBool(const char* name)
{
    return withSettings([&](SettingsFile& file) -> std::optional<bool> {
        const QVariant value = file.settings().value(key(name));
        if (!value.isValid()) {
            return std::nullopt;
        }
        return value.toBool();
    });
}

// Writes and flushes; throws when the file cannot be written.
void write(const char* name, const QVariant& value)
{
    withSettings([&](SettingsFile& file) {
        // One change that sets a single key; the flush happens inside SettingsFile::write.
        if (!file.write({{key(name), value}})) {
            throw Exception(QStringLiteral("Could not write the settings file ") + file.path());
        }
    });
}

void remove(const QList<const char*>& names)
{
    withSettings([&](SettingsFile& file) {
        QList<SettingsFile::Change> changes;
        for (const char* name : names) {
            // A change with no value removes the key, and all names go in one write.
            changes.append({key(name), std::nullopt});
        }
        if (!file.write(changes)) {
            throw Exception(QStringLiteral("Could not write the settings file ") + file.path());
        }
    });
}

QString jsonText(const Json& value)
{
    // The JSON is dumped compactly (indent -1), and invalid UTF-8 in strings is replaced instead
    // of throwing.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString jsonKindName(const Json& value)
{
    return QString::fromLatin1(value.type_name());
}

} // namespace

void ConfigService::setStorePath(const QString& iniPath)
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    // Resetting the file makes the next withSettings reopen at iniPath; an empty iniPath returns
    // to the default.
    s.file.reset();
    s.path = iniPath;
}

QString ConfigService::storePath()
{
    // This opens the file if needed, so the result is the resolved path, including the default
    // one.
    return withSettings([](SettingsFile& file) { return file.path(); });
}

std::optional<QString> ConfigService::loadSavedConfig()
{
    return readText(nebulaYamlKey);
}

void ConfigService::updateConfigDirectly(const QString& documentText)
{
    write(nebulaYamlKey, documentText);
}

void ConfigService::clearConfig()
{
    // The service secret and the auto-start flag are not in this list, so they survive a clear.
    remove({nebulaYamlKey,
            nebulaConfigKey,
            allowedDevicesKey,
            allowedDevicesJsonKey,
            cachedPublicDevicesKey,
            useRelaysKey,
            selectedExitNodeKey,
            autoConnectIntentKey});
}

AllowedDevices ConfigService::loadAllowedDevices()
{
    try {
        const std::optional<QString> stored = readText(allowedDevicesJsonKey);
        // An absent or empty JSON text falls through to the legacy key.
        if (stored && !stored->isEmpty()) {
            AllowedDevices devices;
            const Json decoded = Json::parse(stored->toStdString());
            if (decoded.is_object()) {
                for (const auto& [name, value] : decoded.items()) {
                    // Only a JSON true or the text "true" allows a device; for example,
                    // {"pc":"yes"} or {"pc":1} stores pc as blocked.
                    const bool allowed = (value.is_boolean() && value.get<bool>()) ||
                                         (value.is_string() && value.get<std::string>() == "true");
                    devices.set(QString::fromStdString(name), allowed);
                }
            }
            consoleLine(QStringLiteral("Loaded allowed devices: ") + QString::number(devices.size()) +
                        QStringLiteral(" devices"));
            return devices;
        }

        // The raw QVariant is read here because readText would join a list into one comma-joined
        // text.
        const QVariant legacy =
            withSettings([](SettingsFile& file) { return file.settings().value(key(allowedDevicesKey)); });
        if (!legacy.isValid()) {
            return {};
        }
        // A one-element list reads back from an INI file as a plain text.
        const QStringList entries =
            legacy.typeId() == QMetaType::QStringList ? legacy.toStringList() : QStringList{legacy.toString()};
        const AllowedDevices devices = decodeLegacyAllowedDevices(entries);
        // Saving writes the JSON form and removes the legacy key, so the next load takes the JSON
        // branch. saveAllowedDevices catches its own errors, so a failed save still returns the
        // decoded devices.
        saveAllowedDevices(devices);
        consoleLine(QStringLiteral("Migrated allowed devices: ") + QString::number(devices.size()) +
                    QStringLiteral(" devices"));
        return devices;
    } catch (const std::exception& e) {
        // A parse or store failure gives an empty set, which blocks every device.
        consoleLine(QStringLiteral("Error loading allowed devices: ") + errorText(e));
        return {};
    }
}

void ConfigService::saveAllowedDevices(const AllowedDevices& devices)
{
    try {
        Json object = Json::object();
        for (const auto& [name, allowed] : devices.entries()) {
            object[name.toStdString()] = allowed;
        }
        write(allowedDevicesJsonKey, jsonText(object));
        // This runs only after the JSON write succeeded, because write throws before reaching this
        // line.
        remove({allowedDevicesKey});
        consoleLine(QStringLiteral("Allowed devices saved: ") + QString::number(devices.size()) +
                    QStringLiteral(" devices"));
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("Error saving allowed devices: ") + errorText(e));
    }
}

AllowedDevices ConfigService::decodeLegacyAllowedDevices(const QStringList& entries)
{
    AllowedDevices devices;
    for (const QString& entry : entries) {
        // The last colon is used, so names that contain colons keep them: "a:b:true" gives name
        // "a:b" and value "true".
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        // Skips entries with no colon (-1), an empty name (colon at 0) or an empty value. Values
        // other than exactly true or false are dropped below.
        if (colon <= 0 || colon == entry.size() - 1) {
            continue;
        }
        const QString name = entry.left(colon);
        const QString value = entry.mid(colon + 1);
        if (value == QLatin1String("true")) {
            devices.set(name, true);
        } else if (value == QLatin1String("false")) {
            devices.set(name, false);
        }
    }
    return devices;
}

DeviceList ConfigService::loadCachedPublicDevices()
{
    try {
        const std::optional<QString> stored = readText(cachedPublicDevicesKey);
        if (!stored || stored->isEmpty()) {
            return {};
        }
        const Json decoded = Json::parse(stored->toStdString());
        DeviceList devices;
        // A document that is not an array gives an empty list, and elements that are not objects
        // are skipped.
        if (decoded.is_array()) {
            for (const Json& element : decoded) {
                if (element.is_object()) {
                    devices.push_back(element);
                }
            }
        }
        return devices;
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("Error loading cached public devices: ") + errorText(e));
        return {};
    }
}

void ConfigService::saveCachedPublicDevices(const DeviceList& devices)
{
    try {
        write(cachedPublicDevicesKey, jsonText(Json(devices)));
    } catch (const std::exception& e) {
        // A failed write is only logged, and the previous cache stays.
        consoleLine(QStringLiteral("Error caching public devices: ") + errorText(e));
    }
}

QString ConfigService::getOrGenerateSecret()
{
    // One secret per call, whatever fails: the one paired is the one stored,
    // or at worst one the next start replaces by pairing again.
    QString secret;
    try {
        const std::optional<QString> stored = readText(serviceSecretKey);
        // An empty stored secret counts as absent and is replaced.
        if (stored && !stored->isEmpty()) {
            return *stored;
        }
        secret = _generateRandomString();
        write(serviceSecretKey, secret);
        consoleLine(QStringLiteral("Generated a new service secret and saved it in the preferences store"));
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("Error getting/generating secret: ") + errorText(e));
    }
    // If the write failed after generation, the generated secret is returned unsaved. If the
    // failure came earlier, a new unsaved secret is generated here.
    return secret.isEmpty() ? _generateRandomString() : secret;
}

QString ConfigService::_generateRandomString()
{
    return generateServiceSecret();
}

QString ConfigService::parseSiteName(const QString& documentText)
{
    Json document;
    try {
        document = Json::parse(documentText.toStdString());
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("Error parsing site name: ") + errorText(e));
        // Text that is not JSON gives the same result as a malformed document.
        return QStringLiteral("Invalid Config");
    }
    return _parseSiteNameFromDoc(document);
}

QString ConfigService::_parseSiteNameFromDoc(const Json& document)
{
    const auto invalid = [](const QString& reason) {
        consoleLine(QStringLiteral("Error parsing site name from doc: ") + reason);
        return QStringLiteral("Invalid Config");
    };
    if (!document.is_object()) {
        return invalid(QStringLiteral("the document is ") + jsonKindName(document) +
                       QStringLiteral(", expected an object"));
    }
    const auto hostMap = document.find("static_host_map");
    if (hostMap == document.end() || hostMap->is_null()) {
        // A missing or null static_host_map, or an empty one, gives "Unknown Site" rather than
        // "Invalid Config".
        return QStringLiteral("Unknown Site");
    }
    if (!hostMap->is_object()) {
        return invalid(QStringLiteral("static_host_map is ") + jsonKindName(*hostMap) +
                       QStringLiteral(", expected an object"));
    }
    if (hostMap->empty()) {
        return QStringLiteral("Unknown Site");
    }
    return QString::fromStdString(hostMap->begin().key());
}

bool ConfigService::loadUseRelays()
{
    // Relays are on when the setting was never saved.
    return readBool(useRelaysKey).value_or(true);
}

void ConfigService::saveUseRelays(bool useRelays)
{
    write(useRelaysKey, useRelays);
}

std::optional<QString> ConfigService::loadSelectedExitNode()
{
    std::optional<QString> exitNode = readText(selectedExitNodeKey);
    // An empty stored text reads as no exit node, which matches the save side removing the key
    // instead of storing empty text.
    if (exitNode && exitNode->isEmpty()) {
        return std::nullopt;
    }
    return exitNode;
}

void ConfigService::saveSelectedExitNode(const std::optional<QString>& exitNode)
{
    if (exitNode && !exitNode->isEmpty()) {
        write(selectedExitNodeKey, *exitNode);
    } else {
        remove({selectedExitNodeKey});
    }
}

std::optional<bool> ConfigService::loadAutoConnectIntent()
{
    // Gives nullopt when never saved, so callers can tell "no choice yet" from false.
    return readBool(autoConnectIntentKey);
}

void ConfigService::saveAutoConnectIntent(bool intent)
{
    write(autoConnectIntentKey, intent);
}

void ConfigService::initializeLaunchAtStartup()
{
    try {
        // canonicalFilePath resolves symbolic links, so the registered command names the real
        // executable.
        const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        LaunchAtStartup::setup(executable, {QStringLiteral("--hidden")});
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("Error initializing launch at startup: ") + errorText(e));
    }
}

bool ConfigService::getAutoStartWithOS()
{
    try {
        // When the setting was never saved, auto-start is off.
        return readBool(autoStartWithOsKey).value_or(false);
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("Error getting auto-start setting: ") + errorText(e));
        return false;
    }
}

void ConfigService::setAutoStartWithOS(bool enabled)
{
    try {
        // The flag is stored before the OS registration changes. If enable or disable throws, the
        // stored value has already changed and the error is rethrown.
        write(autoStartWithOsKey, enabled);
        if (enabled) {
            LaunchAtStartup::enable();
        } else {
            LaunchAtStartup::disable();
        }
    } catch (const std::exception& e) {
        const QString cause = errorText(e);
        consoleLine(QStringLiteral("Error setting auto-start: ") + cause);
        throw Exception(QStringLiteral("Failed to set auto-start: ") + cause);
    }
}

} // namespace halvex
