/*
 * Probes every static host endpoint of a configuration and removes those that do not answer.
 * validate reads all endpoint lists first and probes each distinct endpoint once. It then rewrites
 * static_host_map and, through pruneSection and pruneDeadIps, drops overlay IPs left with no live
 * endpoint from the relay and lighthouse lists. It collects kept and removed HostReports for the
 * closing log. validateStaticHosts catches any exception, logs it and returns the input text.
 */
#include "config/static_host_probe.h"
#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace halvex {

namespace {

// One line of the closing report: an overlay IP with the endpoints kept, or removed, for it.
struct HostReport
{
    QString overlayIp;
    QStringList endpoints;
};

void logReport(const LogCallback& log, const QString& title, const std::vector<HostReport>& report)
{
    // An empty report logs nothing, not even its title.
    if (report.empty()) {
        return;
    }
    log(title);
    for (const HostReport& entry : report) {
        log(QStringLiteral("  ") + entry.overlayIp + QStringLiteral(": ") + entry.endpoints.join(QStringLiteral(", ")));
    }
}

// Drops the dead overlay IPs from a list of overlay IPs; returns how many went.
int pruneDeadIps(Json& list, const QSet<QString>& dead, const QString& what)
{
    // Entries are matched by their text, so a dead IP is removed wherever and however often it
    // appears.
    requireList(list, what);
    Json kept = Json::array();
    for (const Json& entry : list) {
        if (!dead.contains(jsonAsText(entry))) {
            kept.push_back(entry);
        }
    }
    const int dropped = int(list.size() - kept.size());
    list = std::move(kept);
    return dropped;
}

void pruneSection(Json& document,
                  const char* section,
                  const char* member,
                  const QSet<QString>& dead,
                  const LogCallback& log,
                  const QString& listName)
{
    // A configuration without the section, or without the member in it, is left alone.
    if (memberOrNull(document, section) == nullptr || memberOrNull(document[section], member) == nullptr) {
        return;
    }
    const int dropped = pruneDeadIps(
        document[section][member], dead, QString::fromUtf8(section) + QLatin1Char('.') + QString::fromUtf8(member));
    if (dropped > 0) {
        log(QStringLiteral("Removed ") + QString::number(dropped) +
            QStringLiteral(" completely unreachable IP(s) from ") + listName);
    }
}

QCoro::Task<QString> validate(QString text, LogCallback log, StaticHostOptions options)
{
    Json document = decodeDocument(text);
    const Json* map = memberOrNull(document, "static_host_map");
    if (map != nullptr) {
        requireMapping(*map, QStringLiteral("static_host_map"));
    }
    // An absent or empty map returns the input text itself, untouched.
    if (map == nullptr || map->empty()) {
        log(QStringLiteral("No static hosts to validate"));
        co_return text;
    }
    log(QStringLiteral("Validating ") + QString::number(map->size()) + QStringLiteral(" static host entries..."));

    // Every list read as texts, before any probe starts.
    std::vector<std::pair<std::string, QStringList>> entries;
    QStringList distinct;
    for (const auto& [overlayIp, endpoints] : map->items()) {
        requireList(endpoints, QStringLiteral("static_host_map entry ") + QString::fromStdString(overlayIp));
        QStringList texts;
        for (const Json& endpoint : endpoints) {
            texts.append(jsonAsText(endpoint));
            // An endpoint shared by several overlay IPs is probed once, and its result applies to
            // each of them.
            if (!distinct.contains(texts.last())) {
                distinct.append(texts.last());
            }
        }
        entries.emplace_back(overlayIp, texts);
    }

    // All endpoints at once: the whole step costs one probe's time.
    std::vector<QCoro::Task<bool>> probes;
    probes.reserve(size_t(distinct.size()));
    for (const QString& endpoint : distinct) {
        probes.push_back(probeStaticHost(endpoint, options));
    }
    QHash<QString, bool> reachable;
    bool anyAnswered = false;
    // Each result is stored under its endpoint text, so reachable holds every endpoint that
    // entries lists.
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        const bool answered = co_await std::move(probes[size_t(i)]);
        reachable.insert(distinct[i], answered);
        anyAnswered = anyAnswered || answered;
    }
    // Removing every endpoint because none answered would empty the map, so the input text is
    // returned instead.
    if (!anyAnswered) {
        log(QStringLiteral(
            "No static host answered a probe, assuming a local network issue and keeping the configuration unchanged"));
        co_return text;
    }

    QSet<QString> dead;
    std::vector<HostReport> kept;
    std::vector<HostReport> removed;
    int removedCount = 0;
    // The loop walks entries, not the map, so erasing overlay IPs from the map inside it cannot
    // disturb the iteration.
    Json& staticHostMap = document["static_host_map"];
    for (const auto& [overlayIpStd, endpoints] : entries) {
        const QString overlayIp = QString::fromStdString(overlayIpStd);
        QStringList alive;
        QStringList silent;
        for (const QString& endpoint : endpoints) {
            if (reachable.value(endpoint)) {
                alive.append(endpoint);
            } else {
                silent.append(endpoint);
                log(QStringLiteral("✗ ") + overlayIp + QStringLiteral(" -> ") + endpoint +
                    QStringLiteral(" did not answer a nebula handshake probe"));
                ++removedCount;
            }
        }
        // An overlay IP with no live endpoint is erased from the map and added to dead, for the
        // relay and lighthouse pruning below.
        if (alive.isEmpty()) {
            log(QStringLiteral("Marking ") + overlayIp + QStringLiteral(" as completely unreachable (no valid hosts)"));
            dead.insert(overlayIp);
            removed.push_back({overlayIp, silent});
            staticHostMap.erase(overlayIpStd);
            continue;
        }
        kept.push_back({overlayIp, alive});
        // Only a partly silent list is rewritten; one where every endpoint answered stays as it
        // was. For three endpoints with one answering, the entry keeps that one and the log says
        // 1/3.
        if (!silent.isEmpty()) {
            removed.push_back({overlayIp, silent});
            Json cut = Json::array();
            for (const QString& endpoint : alive) {
                cut.push_back(endpoint.toStdString());
            }
            staticHostMap[overlayIpStd] = std::move(cut);
            log(QStringLiteral("Updated ") + overlayIp + QStringLiteral(": ") + QString::number(alive.size()) +
                QLatin1Char('/') + QString::number(endpoints.size()) + QStringLiteral(" hosts reachable"));
        }
    }
    if (removedCount > 0) {
        log(QStringLiteral("Removed ") + QString::number(removedCount) +
            QStringLiteral(" unreachable host(s) from static_host_map"));
    }
    pruneSection(document, "relay", "relays", dead, log, QStringLiteral("relay list"));
    pruneSection(document, "lighthouse", "hosts", dead, log, QStringLiteral("lighthouse hosts"));

    // Counted after the erasures, so this is the number of overlay IPs still in the map.
    log(QStringLiteral("Static host validation completed: ") + QString::number(staticHostMap.size()) +
        QStringLiteral(" Nebula IP(s) with reachable hosts, ") + QString::number(dead.size()) +
        QStringLiteral(" completely unreachable"));
    logReport(log, QStringLiteral("--- Kept Hosts ---"), kept);
    logReport(log, QStringLiteral("--- Removed Hosts ---"), removed);
    co_return encodeJson(document);
}

} // namespace

QCoro::Task<QString> validateStaticHosts(QString text, LogCallback log, StaticHostOptions options)
{
    try {
        co_return co_await validate(text, log, options);
    } catch (const std::exception& e) {
        // Undecodable text, a map that is not a mapping or any other exception leaves the
        // configuration as it came in.
        log(QStringLiteral("Error validating static hosts: ") + errorText(e));
        co_return text;
    }
}

} // namespace halvex
