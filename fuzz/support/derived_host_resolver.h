#pragma once

#include "core/errors.h"

#include "platform/host_resolver.h"

#include <QCryptographicHash>

namespace halvex::fuzz {

// Answers every look-up from the name alone, without any real DNS: an
// address literal as itself, a name starting with "unknown" as a failed
// look-up, any other name as two addresses made from its hash (one inside the
// overlay range, one outside, IPv4 or IPv6).
class DerivedHostResolver final : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> lookup(QString name, std::chrono::milliseconds) override
    {
        if (name.startsWith(QLatin1String("unknown"))) {
            throw Exception(QStringLiteral("Host not found"));
        }
        if (const QHostAddress literal(name); !literal.isNull()) {
            co_return QList<QHostAddress>{literal};
        }
        const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
        const auto byte = [&hash](int i) {
            return quint8(hash[i]);
        };
        QList<QHostAddress> answers;
        answers.append(QHostAddress(QStringLiteral("100.64.%1.%2").arg(byte(0)).arg(byte(1))));
        if (byte(2) % 2 == 0) {
            answers.append(QHostAddress(QStringLiteral("192.0.2.%1").arg(byte(3))));
        } else {
            answers.append(QHostAddress(QStringLiteral("2001:db8::%1").arg(byte(3), 0, 16)));
        }
        co_return answers;
    }
};

} // namespace halvex::fuzz
