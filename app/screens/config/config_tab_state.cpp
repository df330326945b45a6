/*
 * Holds the Config tab's background work. _fetchAndApplyPublicDevices checks its guards, raises
 * the fetching flag and starts the fetch coroutine. The coroutine gets the device list, folds it
 * into the configuration only if the stored document has not changed meanwhile, saves that result,
 * and caches its exit nodes. changed is emitted when a fetch starts and when it ends, and
 * _extractExitNodes prefers that cache over the document. The static helpers prepare the document
 * for display.
 */
#include "screens/config/config_tab_state.h"

#include "config_manip.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/json.h"

#include "services/config_service.h"

namespace halvex {

namespace {

const QString tag = QStringLiteral("[ConfigTab] ");

QStringList textsOf(const Json& list)
{
    QStringList texts;
    for (const Json& element : list) {
        // Strings are taken as they are; any other JSON value becomes its serialised text, so the
        // number 5 becomes "5".
        texts << (element.is_string() ? QString::fromStdString(element.get<std::string>())
                                      : QString::fromStdString(element.dump()));
    }
    return texts;
}

} // namespace

ConfigTabState::ConfigTabState(NatsFetchSettings natsFetch, QObject* parent)
    : QObject(parent)
    , m_natsFetch(natsFetch)
{
}

void ConfigTabState::_fetchAndApplyPublicDevices(const std::optional<QString>& configurationText)
{
    if (!configurationText || m_fetching) {
        return;
    }
    m_fetching = true;
    // Emitted before the fetch starts, so listeners already see fetching() as true.
    emit changed();
    // The coroutine is not awaited. It runs until its first suspension, and this call returns.
    fetch(*configurationText);
}

QCoro::Task<void> ConfigTabState::fetch(QString configurationText)
{
    // The object may be deleted while the fetch is suspended, so every later use of a member is
    // checked through this pointer.
    QPointer<ConfigTabState> self(this);
    const NatsFetchSettings settings = m_natsFetch;
    const LogCallback log = [](const QString& line) {
        consoleLine(tag + line);
    };
    // What is stored now: a re-sync or import while the fetch runs replaces
    // it, and holds the user's newer wishes.
    const std::optional<QString> storedAtStart = ConfigService::loadSavedConfig();
    std::optional<QString> stored;
    try {
        consoleLine(tag + QStringLiteral("Fetching public devices..."));
        const DeviceList devices = co_await TessarineService::fetchPublicDevices(log, configurationText, settings);
        consoleLine(tag + QStringLiteral("Fetched ") + QString::number(devices.size()) + QStringLiteral(" devices"));
        // The tab is gone: whatever it would have stored is nobody's business now.
        if (!self) {
            co_return;
        }
        // Both compare as optionals, so a configuration that was removed or first created during
        // the fetch also counts as a change.
        if (ConfigService::loadSavedConfig() != storedAtStart) {
            consoleLine(tag +
                        QStringLiteral("The configuration changed during the fetch; its devices are not applied"));
        } else {
            // Unfiltered: this machine's own device is part of the network's topology.
            stored = applyPublicDevicesConfig(configurationText, devices, log);
            ConfigService::updateConfigDirectly(*stored);
            consoleLine(tag + QStringLiteral("Configuration updated successfully"));
        }
    } catch (const std::exception& e) {
        consoleLine(tag + QStringLiteral("Error fetching public devices: ") + errorText(e));
    }
    // A failed or skipped fetch leaves stored empty, so the cached nodes stay as they were and the
    // drop-down keeps its earlier source.
    if (stored) {
        try {
            const Json document = Json::parse(stored->toStdString());
            const auto nodes = document.find("exit_nodes");
            const QStringList exitNodes =
                nodes != document.end() && nodes->is_array() ? textsOf(*nodes) : QStringList();
            if (self) {
                // Set even when the list is empty; from then on _extractExitNodes no longer reads
                // the document.
                m_fetchedExitNodes = exitNodes;
            }
            consoleLine(tag + QStringLiteral("Cached ") + QString::number(exitNodes.size()) +
                        QStringLiteral(" exit nodes"));
        } catch (const std::exception& e) {
            consoleLine(tag + QStringLiteral("Error parsing exit nodes: ") + errorText(e));
        }
    }
    // Cleared on success and on failure alike, so a later refreshList can fetch again.
    if (self) {
        m_fetching = false;
        emit changed();
    }
}

QStringList ConfigTabState::_extractExitNodes(const std::optional<QString>& configurationText) const
{
    if (m_fetchedExitNodes) {
        return *m_fetchedExitNodes;
    }
    if (!configurationText) {
        return {};
    }
    try {
        const Json document = Json::parse(configurationText->toStdString());
        const auto nodes = document.find("exit_nodes");
        // An empty array gives the same empty list as the fall-through below.
        if (nodes != document.end() && nodes->is_array() && !nodes->empty()) {
            return textsOf(*nodes);
        }
    } catch (const std::exception& e) {
        consoleLine(tag + QStringLiteral("Error extracting exit nodes: ") + errorText(e));
    }
    return {};
}

QString ConfigTabState::_formatJsonConfig(const QString& configurationText)
{
    try {
        Json document = Json::parse(configurationText.toStdString());
        // The private key and the device's API key are not for the screen:
        // anyone behind the user, or any screenshot, would see them. The
        // copy action still hands over the whole document.
        if (document.is_object()) {
            const auto pki = document.find("pki");
            if (pki != document.end() && pki->is_object() && pki->contains("key")) {
                (*pki)["key"] = hiddenValue;
            }
            if (document.contains("tsrn_api_key")) {
                document["tsrn_api_key"] = hiddenValue;
            }
        }
        return QString::fromStdString(document.dump(2));
    } catch (const std::exception&) {
        return configurationText;
    }
}

int ConfigTabState::lineCount(const QString& configurationText)
{
    // A trailing line feed counts as one more piece: "a\nb\n" gives 3, and empty text gives 1.
    return static_cast<int>(configurationText.count(u'\n')) + 1;
}

} // namespace halvex
