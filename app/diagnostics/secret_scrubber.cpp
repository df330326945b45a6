#include "diagnostics/secret_scrubber.h"

#include <QRegularExpression>

#include <algorithm>

namespace halvex {

namespace {

// Shorter values are not looked for in text: "on" or "1" would hide half a log.
constexpr qsizetype shortestRememberedSecret = 6;

const QStringList secretNameParts{QStringLiteral("key"),
                                  QStringLiteral("password"),
                                  QStringLiteral("passwd"),
                                  QStringLiteral("secret"),
                                  QStringLiteral("token"),
                                  QStringLiteral("credential"),
                                  QStringLiteral("psk")};

const QRegularExpression& privateKeyBlock()
{
    static const QRegularExpression block(
        QStringLiteral("-----BEGIN ([A-Z0-9 ]*PRIVATE KEY)-----.*?(-----END \\1-----|$)"),
        QRegularExpression::DotMatchesEverythingOption);
    return block;
}

// user:password@ in an address; the password goes.
const QRegularExpression& addressPassword()
{
    static const QRegularExpression password(QStringLiteral("(://[^/:@\\s]*:)([^@/\\s]+)(@)"));
    return password;
}

} // namespace

bool SecretScrubber::isSecretName(const QString& name)
{
    const QString lower = name.toLower();
    return std::any_of(secretNameParts.cbegin(), secretNameParts.cend(), [&lower](const QString& part) {
        return lower.contains(part);
    });
}

void SecretScrubber::addSecret(const QString& secret)
{
    remember(secret);
}

void SecretScrubber::remember(const QString& secret)
{
    // A secret of several lines (a key in PEM form) may reach a log one line
    // at a time, or written out with its line feeds escaped.
    if (secret.contains(u'\n')) {
        for (const QString& line : secret.split(u'\n', Qt::SkipEmptyParts)) {
            remember(line);
        }
        QString escaped = secret;
        remember(escaped.replace(u'\n', QStringLiteral("\\n")));
    }
    const QString trimmed = secret.trimmed();
    if (trimmed.size() >= shortestRememberedSecret && !m_secrets.contains(trimmed)) {
        m_secrets.append(trimmed);
        // Longest first, so a secret that contains another goes whole.
        std::sort(
            m_secrets.begin(), m_secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }
}

QString SecretScrubber::scrubString(const QString& value)
{
    QString scrubbed = value;
    QRegularExpressionMatchIterator blocks = privateKeyBlock().globalMatch(value);
    while (blocks.hasNext()) {
        remember(blocks.next().captured(0));
    }
    QRegularExpressionMatchIterator passwords = addressPassword().globalMatch(value);
    while (passwords.hasNext()) {
        remember(passwords.next().captured(2));
    }
    return text(scrubbed);
}

Json SecretScrubber::scrub(const Json& value, bool secretByName)
{
    if (value.is_object()) {
        Json copy = Json::object();
        for (auto member = value.begin(); member != value.end(); ++member) {
            copy[member.key()] = scrub(member.value(), isSecretName(QString::fromStdString(member.key())));
        }
        return copy;
    }
    if (value.is_array()) {
        Json copy = Json::array();
        for (const Json& element : value) {
            copy.push_back(scrub(element, secretByName));
        }
        return copy;
    }
    if (secretByName && !value.is_null() && !value.is_boolean()) {
        remember(value.is_string() ? QString::fromStdString(value.get<std::string>())
                                   : QString::fromStdString(value.dump()));
        return hidden;
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        const QString scrubbed = scrubString(text);
        return scrubbed == text ? value : Json(scrubbed.toStdString());
    }
    return value;
}

Json SecretScrubber::document(const Json& document)
{
    // Twice: a secret remembered late in the walk may appear earlier too.
    scrub(document, false);
    return scrub(document, false);
}

QString SecretScrubber::documentText(const QString& text)
{
    const Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        return this->text(scrubString(text));
    }
    return QString::fromStdString(document(parsed).dump(2, ' ', false, Json::error_handler_t::replace));
}

QString SecretScrubber::text(QString text) const
{
    text.replace(privateKeyBlock(), QString::fromLatin1(hidden));
    text.replace(addressPassword(), QStringLiteral("\\1(hidden)\\3"));
    for (const QString& secret : m_secrets) {
        text.replace(secret, QString::fromLatin1(hidden));
    }
    return text;
}

} // namespace halvex
