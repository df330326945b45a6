#pragma once

#include "platform/gui/qr_code_reader.h"

#include <QObject>
#include <QString>

#include <optional>

namespace halvex {

// What the QR scan page decides, apart from its widgets: it closes on the
// first code that carries text, once, handing the text back as read; the
// back button closes it with nothing.
class QrScanPageState final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A recognition report: the codes found in one frame or picture.
    void _onDetect(const ScanReport& report);
    // The back button.
    void back();

    bool done() const { return m_done; }
    bool closed() const { return m_closed; }

signals:
    // Once: the scanned text, or none when the user went back.
    void closeRequested(const std::optional<QString>& text);

private:
    void close(const std::optional<QString>& text);

    bool m_done = false;
    bool m_closed = false;
};

} // namespace halvex
