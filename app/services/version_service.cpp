/*
 * Checks for a newer release by reading the shipped version text from a resource and fetching the
 * published one over HTTPS with a time limit and a size cap, then comparing both as three numbers.
 * Settings live in one function-local static that setSettings replaces and every check reads.
 * Errors from reading, the network or parsing are caught in checkForUpdate and end as no update.
 */
#include "services/version_service.h"

#include "core/console.h"
#include "core/delete_later.h"
#include "core/errors.h"
#include "core/pending_work.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

#ifndef HALVEX_WEBSITE_URL
#define HALVEX_WEBSITE_URL ""
#endif

namespace halvex {

namespace {

VersionService::Settings& currentSettings()
{
    static VersionService::Settings settings = VersionService::defaultSettings();
    return settings;
}

// The version file is a few bytes; anything much longer is not one.
constexpr qint64 maxVersionFileBytes = 4096;

bool isLoopback(const QUrl& url)
{
    if (url.host() == u"localhost") {
        return true;
    }
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace

VersionService::Settings VersionService::defaultSettings()
{
    return {QUrl(QString::fromUtf8(HALVEX_WEBSITE_URL)), QString::fromLatin1(versionAssetPath), defaultRequestTimeout};
}

void VersionService::setSettings(const Settings& settings)
{
    currentSettings() = settings;
}

const VersionService::Settings& VersionService::settings()
{
    return currentSettings();
}

QCoro::Task<std::optional<QString>> VersionService::checkForUpdate()
{
    consoleLine(QStringLiteral("Checking for updates..."));
    try {
        const QString current = co_await getCurrentVersion();
        const std::optional<QString> latest = co_await _fetchLatestVersion();
        consoleLine(latest.value_or(QString()));
        consoleLine(current);
        // No published version, or one equal to or older than ours, gives none; a version that
        // cannot be parsed throws and is caught below.
        if (latest && compareVersions(current, *latest) < 0) {
            co_return latest;
        }
    } catch (const std::exception& e) {
        consoleLine(u"Error checking for updates: " + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<QString> VersionService::getCurrentVersion()
{
    QFile asset(settings().versionAsset);
    if (!asset.open(QIODevice::ReadOnly)) {
        co_return QStringLiteral("0.0.0");
    }
    // A longer file is cut at 4096 bytes before trimming.
    co_return QString::fromUtf8(asset.read(maxVersionFileBytes)).trimmed();
}

QCoro::Task<std::optional<QString>> VersionService::_fetchLatestVersion()
{
    const Settings config = settings();
    if (config.websiteUrl.isEmpty() || !config.websiteUrl.isValid()) {
        co_return std::nullopt;
    }
    // The published version decides what users are told to install, so it
    // comes over HTTPS; plain HTTP is accepted only from this machine.
    if (config.websiteUrl.scheme() != u"https" &&
        !(config.websiteUrl.scheme() == u"http" && isLoopback(config.websiteUrl))) {
        consoleLine(u"Update check skipped: the website address is not HTTPS"_qs);
        co_return std::nullopt;
    }

    QUrl url = config.websiteUrl;
    // Joins the published path onto the site path without a doubled slash: path "/dl/" becomes
    // "/dl/app-version.txt", and an empty path becomes "/app-version.txt".
    url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + QString::fromLatin1(publishedVersionPath));

    // Both deleted by the event loop: an abort finishes this coroutine inside
    // the reply's own code, and the manager would delete the reply with it.
    const DeletedLater<QNetworkAccessManager> network(new QNetworkAccessManager);
    QNetworkRequest request(url);
    // This redirect policy refuses a redirect from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const DeletedLater<QNetworkReply> reply(network->get(request));

    QTimer limit;
    limit.setSingleShot(true);
    // On time-out the reply is aborted, which finishes it with an error, so the check below
    // returns none.
    QObject::connect(&limit, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    limit.start(config.requestTimeout);
    // Only the first bytes are ever read: a larger page is not downloaded
    // whole. The abort resumes this coroutine, so it waits for the event loop.
    QNetworkReply* const rawReply = reply.get();
    QObject::connect(rawReply, &QNetworkReply::downloadProgress, rawReply, [rawReply](qint64 received, qint64 total) {
        // A declared length over the cap aborts before the body arrives; when no length is
        // declared (total -1) the received count catches it.
        if (received > maxVersionFileBytes || total > maxVersionFileBytes) {
            QMetaObject::invokeMethod(rawReply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    const PendingOperation pending(
        [rawReply] { QMetaObject::invokeMethod(rawReply, &QNetworkReply::abort, Qt::QueuedConnection); });
    co_await qCoro(rawReply).waitForFinished();
    pending.throwIfCancelled();
    // The limit and the size watch are dropped once the reply has finished, so neither acts on it
    // afterwards.
    limit.stop();
    QObject::disconnect(rawReply, &QNetworkReply::downloadProgress, nullptr, nullptr);

    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        co_return std::nullopt;
    }
    const QString body = QString::fromUtf8(reply->read(maxVersionFileBytes)).trimmed();
    if (body.isEmpty()) {
        co_return std::nullopt;
    }
    co_return body;
}

int VersionService::compareVersions(const QString& a, const QString& b)
{
    // Compares piece by piece from the major number: "1.2" against "1.10.0" is [1,2,0] against
    // [1,10,0], so the result is -1.
    const std::array<qint64, 3> left = _parseVersion(a);
    const std::array<qint64, 3> right = _parseVersion(b);
    for (size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

std::array<qint64, 3> VersionService::_parseVersion(const QString& text)
{
    static const QRegularExpression suffixStart(QStringLiteral("[-+ ]"));
    const auto invalid = [&text] {
        return FormatException(u"Invalid version format: " + text);
    };

    QString core = text.trimmed();
    // The first '-', '+' or space ends the numeric part: "1.4.2-beta" keeps "1.4.2".
    const qsizetype cut = core.indexOf(suffixStart);
    if (cut >= 0) {
        core.truncate(cut);
    }
    const QStringList pieces = core.split(u'.');
    if (pieces.size() > 3) {
        throw invalid();
    }
    std::array<qint64, 3> numbers{0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString piece = pieces.at(i).trimmed();
        // An empty piece, any non-digit or a value too large for qint64 throws: "v1.2", "1..2", ""
        // and a twenty-digit piece are all invalid, while "2" reads as [2,0,0].
        bool ok = !piece.isEmpty();
        for (QChar c : piece) {
            ok = ok && c >= u'0' && c <= u'9';
        }
        const qint64 value = ok ? piece.toLongLong(&ok) : 0;
        if (!ok) {
            throw invalid();
        }
        numbers[static_cast<size_t>(i)] = value;
    }
    return numbers;
}

} // namespace halvex
