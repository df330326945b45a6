/*
 * Reads the GUI clipboard's image, giving a null image when the application object is not a
 * QGuiApplication.
 */
#include "platform/gui/clipboard_image.h"

#include <QClipboard>
#include <QGuiApplication>

namespace halvex {

QImage QtClipboardImage::image() const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return {};
    }
    return QGuiApplication::clipboard()->image();
}

} // namespace halvex
