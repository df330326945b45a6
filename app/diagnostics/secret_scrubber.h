#pragma once

#include "core/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace halvex {

// Takes every secret out of what goes into a diagnostics bundle. Members of a
// document whose name says they hold one (a key, a password, a secret, a
// token: pki.key, tsrn_api_key, NATS passwords), any text holding a private
// key, and the password part of an address such as nats://user:pass@host
// read "(hidden)". What it hid from the documents it was shown, and the
// secrets it was told of (the pairing secret), are also hidden wherever they
// appear in plain text such as a log line.
class SecretScrubber final
{
public:
    static constexpr const char* hidden = "(hidden)";

    // A secret known beforehand, hidden wherever it appears.
    void addSecret(const QString& secret);

    // The document with its secrets hidden; they are remembered for text().
    Json document(const Json& document);
    // A document given as JSON text; text that is not JSON is scrubbed as text.
    QString documentText(const QString& text);
    // Free text with every remembered secret and every private key block hidden.
    QString text(QString text) const;

    // Whether a member of this name holds a secret.
    static bool isSecretName(const QString& name);

private:
    Json scrub(const Json& value, bool secretByName);
    QString scrubString(const QString& value);
    void remember(const QString& secret);

    QStringList m_secrets;
};

} // namespace halvex
