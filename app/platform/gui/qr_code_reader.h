#pragma once

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace halvex {

// One code found in a picture. Codes whose content is not text (binary
// payloads) have no text value.
struct ScannedCode
{
    std::optional<QString> text;

    friend bool operator==(const ScannedCode&, const ScannedCode&) = default;
};

// Everything recognised in one picture, in the order the reader found it.
using ScanReport = QList<ScannedCode>;

// Reads every code format the reader knows from a picture. Pure: safe on any
// thread; a null image gives no codes. The reader (ZXing) lives in a library
// of its own, loaded with the first picture; without it no code is found,
// and why goes to the log.
ScanReport readCodes(const QImage& image);

} // namespace halvex

Q_DECLARE_METATYPE(halvex::ScanReport)
