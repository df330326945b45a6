/*
 * Removes from INI text each line whose value, or any comma-separated element of it, starts with a
 * serialized-variant marker. A case-insensitive search for "variant(" lets most texts through
 * without splitting them.
 */
#include "services/serialized_values.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace halvex {

namespace {

// The elements of a value: split at commas outside double quotes.
QList<QByteArray> valueElements(const QByteArray& value)
{
    // Starting with one empty element makes an empty value one empty element.
    QList<QByteArray> elements{QByteArray()};
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // A backslash carries the next byte along, so an escaped quote or comma neither toggles
        // quoting nor splits.
        if (c == '\\' && i + 1 < value.size()) {
            elements.last().append(c).append(value.at(++i));
        } else if (c == '"') {
            quoted = !quoted;
            elements.last().append(c);
        } else if (c == ',' && !quoted) {
            elements.append(QByteArray());
        } else {
            elements.last().append(c);
        }
    }
    return elements;
}

bool holdsSerializedValue(const QByteArray& line)
{
    // Leading spaces and a quote may come first, then '@' as itself or as an escape with any
    // leading zeros.
    static const QRegularExpression serialized(QStringLiteral(R"(^\s*"?(@|\\x0*40|\\0*100)Variant\()"),
                                               QRegularExpression::CaseInsensitiveOption);
    const qsizetype equals = line.indexOf('=');
    // Lines without '=' are kept.
    if (equals < 0) {
        return false;
    }
    const QList<QByteArray> elements = valueElements(line.mid(equals + 1));
    return std::any_of(elements.cbegin(), elements.cend(), [](const QByteArray& element) {
        return serialized.match(QString::fromLatin1(element)).hasMatch();
    });
}

} // namespace

std::optional<QByteArray> withoutSerializedValues(const QByteArray& iniText)
{
    if (!iniText.toLower().contains("variant(")) {
        return std::nullopt;
    }
    QList<QByteArray> kept;
    bool leftOut = false;
    for (const QByteArray& line : iniText.split('\n')) {
        if (holdsSerializedValue(line)) {
            leftOut = true;
        } else {
            kept.append(line);
        }
    }
    // Nothing is returned when "variant(" appeared only where no value starts with a marker.
    if (!leftOut) {
        return std::nullopt;
    }
    return kept.join('\n');
}

} // namespace halvex
