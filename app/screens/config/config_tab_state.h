#pragma once

#include "services/tessarine_service.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace halvex {

// The Config tab's own state: the quiet background fetch of the device list,
// which folds the list into the stored configuration, and the exit nodes it
// found. Created with the tab, gone with it.
class ConfigTabState final : public QObject
{
    Q_OBJECT

public:
    explicit ConfigTabState(NatsFetchSettings natsFetch, QObject* parent = nullptr);

    bool fetching() const { return m_fetching; }
    const std::optional<QStringList>& fetchedExitNodes() const { return m_fetchedExitNodes; }

    // Starts a fetch unless one of this tab runs or there is no configuration.
    // Its result is stored only while the tab exists and the stored document
    // is still the one that was stored when the fetch began.
    void _fetchAndApplyPublicDevices(const std::optional<QString>& configurationText);
    // The exit nodes the drop-down offers: the fetched ones once a fetch
    // succeeded (even none), else the configuration's "exit_nodes".
    QStringList _extractExitNodes(const std::optional<QString>& configurationText) const;

    // What the display shows instead of a secret.
    static constexpr const char* hiddenValue = "(hidden)";

    // The document indented by two spaces per level, its private key and API
    // key hidden; unchanged when it is not JSON.
    static QString _formatJsonConfig(const QString& configurationText);
    // The pieces the text splits into at line feeds.
    static int lineCount(const QString& configurationText);

signals:
    void changed();

private:
    QCoro::Task<void> fetch(QString configurationText);

    NatsFetchSettings m_natsFetch;
    bool m_fetching = false;
    std::optional<QStringList> m_fetchedExitNodes;
};

} // namespace halvex
