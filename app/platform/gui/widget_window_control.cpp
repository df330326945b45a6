/*
 * Drives one QWidget top-level window for the rest of the app. Showing, hiding, state, size,
 * placement, colour, title and taskbar presence all go straight to the widget, and each method
 * does nothing or returns an empty value when m_window is null. An event filter on the window
 * turns close and minimize events into calls on registered WindowListener objects while
 * m_preventClose is set, swallowing the close so the window stays. Type changes re-create the
 * native window, so they go through setWindowFlagsKeepingVisibility. destroy() turns interception
 * off, drops the listeners and ends the event loop.
 */
#include "platform/gui/widget_window_control.h"

#include "platform/window_control_geometry.h"

#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace halvex {

namespace {

// The title-bar hints applied by setNormalTitleBar, paired there with either the Tool or the
// Window type.
constexpr Qt::WindowFlags normalTitleBarHints =
    Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

// Lists every screen's full and available area. primaryIndex becomes the primary screen's position
// in that list, or stays 0 when none matches; an invalid available area becomes nullopt.
QList<DisplayArea> currentDisplays(qsizetype& primaryIndex)
{
    QList<DisplayArea> displays;
    const QList<QScreen*> screens = QGuiApplication::screens();
    primaryIndex = 0;
    for (QScreen* screen : screens) {
        if (screen == QGuiApplication::primaryScreen()) {
            primaryIndex = displays.size();
        }
        const QRect available = screen->availableGeometry();
        displays.append(
            DisplayArea{screen->geometry(), available.isValid() ? std::optional<QRect>(available) : std::nullopt});
    }
    return displays;
}

} // namespace

WidgetWindowControl::WidgetWindowControl(QWidget& window, QObject* parent)
    : QObject(parent)
    , m_window(&window)
{
    // Close and state-change events reach eventFilter through this filter.
    window.installEventFilter(this);
}

WidgetWindowControl::~WidgetWindowControl()
{
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

void WidgetWindowControl::show()
{
    if (!m_window) {
        return;
    }
    const Qt::WindowStates state = m_window->windowState();
    if (state & Qt::WindowMinimized) {
        // Clearing only the minimized bit keeps any maximized or full-screen state as it was.
        m_window->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    m_window->show();
    m_window->raise();
    // Raising alone may leave keyboard focus elsewhere.
    focus();
}

void WidgetWindowControl::hide()
{
    if (m_window) {
        m_window->hide();
    }
}

void WidgetWindowControl::minimize()
{
    if (m_window) {
        m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
    }
}

void WidgetWindowControl::restore()
{
    if (m_window && (m_window->windowState() & Qt::WindowMinimized)) {
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    }
}

void WidgetWindowControl::focus()
{
    if (m_window) {
        m_window->activateWindow();
        m_window->setFocus(Qt::ActiveWindowFocusReason);
    }
}

bool WidgetWindowControl::isVisible() const
{
    return m_window && m_window->isVisible();
}

bool WidgetWindowControl::isMinimized() const
{
    return m_window && m_window->isMinimized();
}

bool WidgetWindowControl::isFocused() const
{
    return m_window && m_window->isActiveWindow();
}

bool WidgetWindowControl::isMaximized() const
{
    return m_window && m_window->isMaximized();
}

void WidgetWindowControl::unmaximize()
{
    if (m_window && m_window->isMaximized()) {
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMaximized);
    }
}

bool WidgetWindowControl::isFullScreen() const
{
    return m_window && m_window->isFullScreen();
}

void WidgetWindowControl::setFullScreen(bool fullScreen)
{
    if (!m_window) {
        return;
    }
    const Qt::WindowStates state = m_window->windowState();
    m_window->setWindowState(fullScreen ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
}

void WidgetWindowControl::setNormalTitleBar()
{
    if (!m_window) {
        return;
    }
    // The current type is kept, so restoring the title bar does not bring a skip-taskbar window
    // back into the task switcher.
    const Qt::WindowFlags type = isSkipTaskbar() ? Qt::Tool : Qt::Window;
    setWindowFlagsKeepingVisibility(type | normalTitleBarHints);
}

QSize WidgetWindowControl::size() const
{
    return m_window ? m_window->size() : QSize();
}

void WidgetWindowControl::setSize(const QSize& size)
{
    if (m_window) {
        m_window->resize(size);
    }
}

QSize WidgetWindowControl::minimumSize() const
{
    return m_window ? m_window->minimumSize() : QSize();
}

void WidgetWindowControl::setMinimumSize(const QSize& size)
{
    if (m_window) {
        m_window->setMinimumSize(size);
    }
}

void WidgetWindowControl::center()
{
    if (!m_window) {
        return;
    }
    qsizetype primaryIndex = 0;
    const QList<DisplayArea> displays = currentDisplays(primaryIndex);
    // The position helper gets the window size, the cursor position and the primary index to
    // choose where to centre.
    m_window->move(centredWindowPosition(m_window->size(), QCursor::pos(), displays, primaryIndex));
}

void WidgetWindowControl::setBackgroundColor(WindowColor windowColor)
{
    if (!m_window) {
        return;
    }
    const QColor color(windowColor.red, windowColor.green, windowColor.blue, windowColor.alpha);
    // A see-through colour needs an alpha channel in the window's surface,
    // which can only be asked for before the native window exists.
    m_window->setAttribute(Qt::WA_TranslucentBackground, color.alpha() < 255);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, color);
    m_window->setPalette(palette);
    // Only an opaque colour is filled by the widget itself; a see-through one leaves the
    // background unfilled.
    m_window->setAutoFillBackground(color.alpha() == 255);
}

bool WidgetWindowControl::isSkipTaskbar() const
{
    // Tool windows are the ones that X11 and Wayland desktops keep out of the
    // task switcher.
    return m_window && (m_window->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
}

void WidgetWindowControl::setSkipTaskbar(bool skip)
{
    // Returning early when nothing changes avoids re-creating the native window for nothing.
    if (!m_window || skip == isSkipTaskbar()) {
        return;
    }
    // Only the type bits are swapped; every hint is carried over.
    const Qt::WindowFlags hints = m_window->windowFlags() & ~Qt::WindowType_Mask;
    setWindowFlagsKeepingVisibility(hints | (skip ? Qt::Tool : Qt::Window));
}

QString WidgetWindowControl::title() const
{
    return m_window ? m_window->windowTitle() : QString();
}

void WidgetWindowControl::setTitle(const QString& title)
{
    if (m_window) {
        m_window->setWindowTitle(title);
    }
}

void WidgetWindowControl::addListener(WindowListener* listener)
{
    // Null pointers and duplicates are ignored, so each listener is told at most once per event.
    if (listener && std::find(m_listeners.cbegin(), m_listeners.cend(), listener) == m_listeners.cend()) {
        m_listeners.push_back(listener);
    }
}

void WidgetWindowControl::removeListener(WindowListener* listener)
{
    // Removing a listener that was never added does nothing.
    std::erase(m_listeners, listener);
}

void WidgetWindowControl::destroy()
{
    // Clearing this first lets the close events sent during shutdown pass unhindered, and no
    // listener hears them.
    m_preventClose = false;
    m_listeners.clear();
    hide();
    // exit() rather than quit(): quit() first asks every window to close and
    // gives up when one refuses.
    QCoreApplication::exit(0);
}

bool WidgetWindowControl::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other watched object pass through untouched.
    if (watched != m_window.data()) {
        return QObject::eventFilter(watched, event);
    }
    // Ignoring the event and returning true keeps the window open; listeners decide what a close
    // means instead.
    if (event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        notifyListeners([](WindowListener* listener) { listener->onWindowClose(); });
        return true;
    }
    if (event->type() == QEvent::WindowStateChange && m_preventClose) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool minimizedNow = m_window->windowState() & Qt::WindowMinimized;
        const bool minimizedBefore = change->oldState() & Qt::WindowMinimized;
        // Only a change into the minimized state counts: an event whose old state was already
        // minimized reports nothing.
        if (minimizedNow && !minimizedBefore) {
            notifyListeners([](WindowListener* listener) { listener->onWindowMinimize(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void WidgetWindowControl::setWindowFlagsKeepingVisibility(Qt::WindowFlags flags)
{
    // Changing the flags re-creates the native window, which hides it.
    const bool wasVisible = m_window->isVisible();
    // Widgets hide when their flags change, so a visible window is shown again afterwards.
    m_window->setWindowFlags(flags);
    if (wasVisible) {
        m_window->show();
    }
}

template <typename Call> void WidgetWindowControl::notifyListeners(Call call)
{
    // A listener may remove itself (or others) while being told.
    const std::vector<WindowListener*> listeners = m_listeners;
    for (WindowListener* listener : listeners) {
        // Each listener is checked again before its call, so one removed by an earlier listener is
        // skipped; listeners added during the loop wait for the next event.
        if (std::find(m_listeners.cbegin(), m_listeners.cend(), listener) != m_listeners.cend()) {
            call(listener);
        }
    }
}

} // namespace halvex
