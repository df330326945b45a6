/*
 * Puts text on the GUI clipboard, throwing Exception when the application has no GUI clipboard.
 */
#include "platform/gui/qt_clipboard.h"

#include "core/errors.h"

#include <QClipboard>
#include <QGuiApplication>

namespace halvex {

QCoro::Task<void> QtClipboard::setText(QString text)
{
    // Checked first, because QGuiApplication::clipboard() needs a GUI application object.
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        throw Exception(QStringLiteral("No clipboard is available"));
    }
    clipboard->setText(text);
    co_return;
}

} // namespace halvex
