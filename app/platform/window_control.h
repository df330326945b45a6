#pragma once

#include <QSize>
#include <QString>

#include <cstdint>

namespace halvex {

// A colour as the window system takes it: each channel 0 to 255, alpha 0
// fully see-through.
struct WindowColor
{
    std::uint8_t alpha = 255;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr WindowColor transparent() { return {0, 0, 0, 0}; }

    friend bool operator==(const WindowColor&, const WindowColor&) = default;
};

// Told about the window buttons while prevent-close is on: instead of closing
// or minimizing, the window asks its listeners what to do (the home page hides
// it, so the program lives on in the tray).
class WindowListener
{
public:
    virtual ~WindowListener() = default;

    virtual void onWindowClose() {}
    virtual void onWindowMinimize() {}

protected:
    WindowListener() = default;
    WindowListener(const WindowListener&) = default;
    WindowListener& operator=(const WindowListener&) = default;
};

// Control over the program's single main window. The app's pages and the tray
// use it; the host creates the real one around its main window. All calls run
// on the main thread.
class WindowControl
{
public:
    virtual ~WindowControl() = default;

    // Presence. show() brings the window forward: un-minimized, shown, raised,
    // active and focused.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isFocused() const = 0;

    virtual bool isMaximized() const = 0;
    virtual void unmaximize() = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;

    // Options applied once at start.
    // A normal title bar with the close, minimize and maximize buttons.
    virtual void setNormalTitleBar() = 0;
    virtual QSize size() const = 0;
    virtual void setSize(const QSize& size) = 0;
    virtual QSize minimumSize() const = 0;
    virtual void setMinimumSize(const QSize& size) = 0;
    // Centres the window on the display under the mouse pointer.
    virtual void center() = 0;
    virtual void setBackgroundColor(WindowColor color) = 0;
    virtual bool isSkipTaskbar() const = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual QString title() const = 0;
    virtual void setTitle(const QString& title) = 0;

    // While on, the close button and minimizing do nothing by themselves; the
    // listeners get onWindowClose() / onWindowMinimize() instead.
    virtual bool isPreventClose() const = 0;
    virtual void setPreventClose(bool preventClose) = 0;

    // Listeners are not owned; remove one before it is destroyed.
    virtual void addListener(WindowListener* listener) = 0;
    virtual void removeListener(WindowListener* listener) = 0;

    // Ends the application (the tray's "Quit"); returns to the caller, and the
    // event loop ends once control is back in it.
    virtual void destroy() = 0;

protected:
    WindowControl() = default;
    WindowControl(const WindowControl&) = delete;
    WindowControl& operator=(const WindowControl&) = delete;
};

} // namespace halvex
