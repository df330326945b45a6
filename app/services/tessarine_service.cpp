/*
 * Fetches the network's public device list from a lighthouse over NATS without blocking the
 * caller's event loop. fetchPublicDevices reads the lighthouse, API key and device name from the
 * document, then races _requestDevices against a whole-fetch limit. _requestDevices runs the
 * blocking connect and request on a dedicated thread pool and awaits each one through resultOf. A
 * shared FetchProgress lets the outer coroutine tell a failed connection from a missing reply, and
 * it silences log lines once the limit has passed.
 */
#include "services/tessarine_service.h"

#include "core/deadline.h"
#include "core/errors.h"
#include "core/pending_work.h"
#include "core/utf8_text.h"
#include "document/json_text.h"

#include "services/config_service.h"
#include "services/nats_request.h"

#include <QCoroSignal>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

namespace halvex {

namespace {

// The client's calls block for seconds; they get threads of their own so a
// slow lighthouse never starves other background work.
QThreadPool& natsThreads()
{
    // A function-local static pool, created on first use and shared by every fetch, kept apart
    // from the global pool.
    static QThreadPool pool;
    return pool;
}

// A worker's result. Ending the program stops the wait (the client's calls
// cannot be interrupted; the worker finishes on its own within its limit).
template <typename T> QCoro::Task<T> resultOf(QFuture<T> future)
{
    QFutureWatcher<T> watcher;
    // When pending work is cancelled, emitting finished wakes the await early; throwIfCancelled
    // then throws instead of reading a result that is not ready.
    const PendingOperation pending([&watcher] { Q_EMIT watcher.finished(); });
    watcher.setFuture(future);
    if (!watcher.isFinished()) {
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    pending.throwIfCancelled();
    co_return future.result();
}

QString secondsText(std::chrono::milliseconds limit)
{
    // Milliseconds shown as seconds: 15000 becomes "15" and 2500 becomes "2.5".
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

// An absent key yields an empty string, which callers treat as missing; a present key that is not
// text throws.
QString requiredText(const Json& document, const char* key)
{
    const Json* value = memberOrNull(document, key);
    if (value == nullptr) {
        return {};
    }
    requireText(*value, QString::fromUtf8(key));
    return jsonAsText(*value);
}

// What the abandoned half of a fetch may still do: once the whole-fetch limit
// has passed, its lines no longer reach the caller's log.
struct FetchProgress
{
    bool connected = false;
    bool abandoned = false;
};

} // namespace

QCoro::Task<DeviceList>
TessarineService::fetchPublicDevices(LogCallback log, QString documentText, NatsFetchSettings settings)
{
    const Json document = decodeJson(documentText);
    // The lowest-sorting lighthouse host is the one contacted.
    const std::optional<QString> lighthouseIp = getLowestLighthouseIP(document);
    if (!lighthouseIp) {
        throw Exception(QStringLiteral("No lighthouse IP found in config"));
    }
    const QString apiKey = requiredText(document, "tsrn_api_key");
    const QString deviceName = requiredText(document, "tsrn_device_name");
    // Both values are read before these checks, so a key that is not text throws from requireText
    // before either message is reached.
    if (apiKey.isEmpty()) {
        throw Exception(QStringLiteral("API key not found in config"));
    }
    if (deviceName.isEmpty()) {
        throw Exception(QStringLiteral("Device name not found in config"));
    }
    log(QStringLiteral("Connecting to lighthouse NATS at ") + *lighthouseIp + QLatin1Char(':') +
        QString::number(settings.port));

    // Shared with the lambdas because the request can keep running after the race has given up on
    // it.
    auto progress = std::make_shared<FetchProgress>();
    // Once abandoned is set, lines from the still-running request are dropped instead of reaching
    // the caller's log.
    LogCallback guardedLog = [log, progress](const QString& line) {
        if (!progress->abandoned) {
            log(line);
        }
    };
    // Built apart from the co_await: g++ 12 mishandles temporaries inside
    // an awaited expression.
    std::function<void()> connectionMade = [progress] {
        progress->connected = true;
    };
    QCoro::Task<DeviceList> request =
        _requestDevices(guardedLog, apiKey, deviceName, *lighthouseIp, connectionMade, settings);
    // An empty result means the whole-fetch limit passed before the request finished.
    const std::optional<DeviceList> devices = co_await raceAgainstLimit(std::move(request), settings.wholeFetchLimit);
    if (!devices) {
        progress->abandoned = true;
        const QString limit = secondsText(settings.wholeFetchLimit);
        // connected tells which half ran out of time: when it is set, the connection was made and
        // only the reply was late.
        if (progress->connected) {
            throw Exception(QStringLiteral("Connected to ") + *lighthouseIp +
                            QStringLiteral(" but got no reply to the device list request within ") + limit +
                            QStringLiteral("s."));
        }
        throw Exception(QStringLiteral("Could not connect to the tessarine NATS service at ") + *lighthouseIp +
                        QStringLiteral(" within ") + limit + QStringLiteral("s. Make sure the VPN is connected."));
    }
    // An empty list is still returned, but it is not written to the cache.
    if (!devices->empty()) {
        ConfigService::saveCachedPublicDevices(*devices);
    }
    co_return *devices;
}

QCoro::Task<DeviceList> TessarineService::_requestDevices(LogCallback log,
                                                          QString apiKey,
                                                          QString deviceName,
                                                          QString lighthouseIp,
                                                          std::function<void()> connectionMade,
                                                          NatsFetchSettings settings)
{
    const QString url = QStringLiteral("nats://") + lighthouseIp + QLatin1Char(':') + QString::number(settings.port);
    // The parameters are captured by value because the worker runs on another thread after this
    // frame suspends.
    QFuture<NatsConnection::Outcome> connecting =
        QtConcurrent::run(&natsThreads(), [url, deviceName, apiKey, limit = settings.connectLimit] {
            return NatsConnection::connect(url, deviceName, apiKey, limit);
        });
    const NatsConnection::Outcome outcome = co_await resultOf(std::move(connecting));
    // A failed connect carries its message in outcome.error, which is thrown as it is.
    if (!outcome.connection) {
        throw Exception(outcome.error);
    }

    // Called only after a successful connect, so a timeout from here on is reported as a missing
    // reply.
    connectionMade();
    log(QStringLiteral("Requesting device list from ") + QString::fromUtf8(devicesSubject));
    // The request and the close both happen on the worker, so the client is
    // closed on every path before the result comes back here.
    QFuture<NatsConnection::Reply> requesting =
        QtConcurrent::run(&natsThreads(), [connection = outcome.connection, limit = settings.replyLimit] {
            NatsConnection::Reply answer = connection->request(QString::fromUtf8(devicesSubject), limit);
            connection->close();
            return answer;
        });
    const NatsConnection::Reply reply = co_await resultOf(std::move(requesting));
    if (!reply.error.isEmpty()) {
        throw Exception(reply.error);
    }

    // A payload that strictUtf8 rejects fails the fetch here, before any parsing of the list.
    const std::optional<QString> text = strictUtf8(reply.payload);
    if (!text) {
        throw Exception(QStringLiteral("Malformed device list reply from lighthouse (not UTF-8 text)"));
    }
    DeviceList devices = parseDevicesReply(*text);
    log(QStringLiteral("Received ") + QString::number(devices.size()) + QStringLiteral(" devices from NATS"));
    co_return devices;
}

} // namespace halvex
