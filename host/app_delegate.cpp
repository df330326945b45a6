/*
 * Shows the main window through the borrowed window control on each reopen request.
 */
#include "app_delegate.h"

namespace halvex {

AppDelegate::AppDelegate(WindowControl& mainWindow)
    : m_mainWindow(mainWindow)
{
}

bool AppDelegate::applicationShouldHandleReopen()
{
    m_mainWindow.show();
    return true;
}

} // namespace halvex
