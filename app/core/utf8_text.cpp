#include "core/utf8_text.h"

#include <QStringDecoder>

namespace halvex {

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder check(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder reports errors once its result is made into text.
    [[maybe_unused]] const QString checked = check.decode(bytes);
    if (check.hasError()) {
        return std::nullopt;
    }
    // The check's own result may treat a byte order mark differently.
    return QString::fromUtf8(bytes);
}

} // namespace halvex
