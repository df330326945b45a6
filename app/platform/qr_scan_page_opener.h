#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace halvex {

// Opens the QR scan page over the home screen and waits until it closes.
class QrScanPageOpener
{
public:
    virtual ~QrScanPageOpener() = default;

    // The scanned text, or none when the user left the page without a scan.
    virtual QCoro::Task<std::optional<QString>> openQrScanPage() = 0;

protected:
    QrScanPageOpener() = default;
};

} // namespace halvex
