/*
 * Forwards the GUI application's state changes through ApplicationLifecycle::stateChanged, and
 * stays silent otherwise.
 */
#include "platform/gui/gui_application_lifecycle.h"

#include <QGuiApplication>

namespace halvex {

GuiApplicationLifecycle::GuiApplicationLifecycle(QObject* parent)
    : ApplicationLifecycle(parent)
{
    // Without a QGuiApplication nothing is connected, so stateChanged never fires.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, &ApplicationLifecycle::stateChanged);
    }
}

} // namespace halvex
