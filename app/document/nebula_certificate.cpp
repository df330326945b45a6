#include "document/nebula_certificate.h"

#include "core/json.h"

#include <QByteArray>
#include <QHostAddress>

namespace halvex {

namespace {

constexpr QLatin1StringView beginLine{"-----BEGIN NEBULA CERTIFICATE-----"};
constexpr QLatin1StringView endLine{"-----END NEBULA CERTIFICATE-----"};

// Reads the protocol-buffer encoding nebula stores its certificate in, as far
// as the address needs: a cursor that never reads past its end.
class WireReader final
{
public:
    explicit WireReader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    bool atEnd() const { return m_at >= m_bytes.size(); }

    std::optional<quint64> varint()
    {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (atEnd()) {
                return std::nullopt;
            }
            const auto byte = static_cast<quint8>(m_bytes[m_at++]);
            value |= quint64(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }

    std::optional<QByteArrayView> lengthDelimited()
    {
        const std::optional<quint64> length = varint();
        if (!length || *length > quint64(m_bytes.size() - m_at)) {
            return std::nullopt;
        }
        const QByteArrayView part = m_bytes.sliced(m_at, qsizetype(*length));
        m_at += qsizetype(*length);
        return part;
    }

    // Skips a field of a kind the address does not need; false on a kind
    // this reader does not know, which ends the reading.
    bool skip(quint64 wireType)
    {
        switch (wireType) {
        case 0:
            return varint().has_value();
        case 1:
            return advance(8);
        case 2:
            return lengthDelimited().has_value();
        case 5:
            return advance(4);
        default:
            return false;
        }
    }

private:
    bool advance(qsizetype count)
    {
        if (m_bytes.size() - m_at < count) {
            return false;
        }
        m_at += count;
        return true;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

QString addressText(quint64 value)
{
    return QHostAddress(static_cast<quint32>(value)).toString();
}

// The details' field 2 holds address and mask pairs, packed or one by one.
std::optional<QString> firstAddressOfDetails(QByteArrayView details)
{
    WireReader reader(details);
    while (!reader.atEnd()) {
        const std::optional<quint64> tag = reader.varint();
        if (!tag) {
            return std::nullopt;
        }
        const quint64 field = *tag >> 3;
        const quint64 wireType = *tag & 7;
        if (field == 2 && wireType == 0) {
            const std::optional<quint64> value = reader.varint();
            return value ? std::optional(addressText(*value)) : std::nullopt;
        }
        if (field == 2 && wireType == 2) {
            const std::optional<QByteArrayView> packed = reader.lengthDelimited();
            if (!packed) {
                return std::nullopt;
            }
            WireReader values(*packed);
            const std::optional<quint64> value = values.varint();
            return value ? std::optional(addressText(*value)) : std::nullopt;
        }
        if (!reader.skip(wireType)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> nebulaCertificateAddress(const QString& pem)
{
    const qsizetype begin = pem.indexOf(beginLine);
    const qsizetype end = pem.indexOf(endLine, begin + 1);
    if (begin < 0 || end < 0) {
        return std::nullopt;
    }
    const QString body = pem.mid(begin + beginLine.size(), end - begin - beginLine.size());
    const auto decoded = QByteArray::fromBase64Encoding(body.simplified().remove(u' ').toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    WireReader reader(*decoded);
    while (!reader.atEnd()) {
        const std::optional<quint64> tag = reader.varint();
        if (!tag) {
            return std::nullopt;
        }
        if ((*tag >> 3) == 1 && (*tag & 7) == 2) {
            const std::optional<QByteArrayView> details = reader.lengthDelimited();
            return details ? firstAddressOfDetails(*details) : std::nullopt;
        }
        if (!reader.skip(*tag & 7)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QString> deviceAddressOfDocument(const QString& documentText)
{
    const Json document = Json::parse(documentText.toStdString(), nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto pki = document.find("pki");
    if (pki == document.end() || !pki->is_object()) {
        return std::nullopt;
    }
    const auto cert = pki->find("cert");
    if (cert == pki->end() || !cert->is_string()) {
        return std::nullopt;
    }
    return nebulaCertificateAddress(QString::fromStdString(cert->get<std::string>()));
}

} // namespace halvex
