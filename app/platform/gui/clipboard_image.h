#pragma once

#include <QImage>

namespace halvex {

// A picture the user copied, for reading a QR code from a screenshot.
class ClipboardImage
{
public:
    virtual ~ClipboardImage() = default;

    // The clipboard's image; a null image when it holds none.
    virtual QImage image() const = 0;

protected:
    ClipboardImage() = default;
};

// QGuiApplication's clipboard; a null image without a GUI application.
class QtClipboardImage final : public ClipboardImage
{
public:
    QImage image() const override;
};

} // namespace halvex
