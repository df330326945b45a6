/*
 * Wraps a WidgetWindowControl bound to its own QWidget and forwards each WindowControl call to it,
 * except destroy(), which only counts. The widget and the real control live and die together
 * inside this object, so widget() shows the test the same widget the control acts on.
 */
#pragma once

#include "platform/gui/widget_window_control.h"

#include <QWidget>

namespace halvex::test {

// The real window control over a real (offscreen) widget, except that
// destroy() is only counted: ending the application would end the test.
class RecordingWindowControl final : public WindowControl
{
public:
    // m_real is built from m_widget here, which works only because m_widget is declared first: the
    // widget exists before the control and is destroyed after it.
    RecordingWindowControl()
        : m_real(m_widget)
    {
    }

    int destroyCount() const { return m_destroyCount; }
    QWidget& widget() { return m_widget; }

    void show() override { m_real.show(); }
    void hide() override { m_real.hide(); }
    void minimize() override { m_real.minimize(); }
    void restore() override { m_real.restore(); }
    void focus() override { m_real.focus(); }
    bool isVisible() const override { return m_real.isVisible(); }
    bool isMinimized() const override { return m_real.isMinimized(); }
    bool isFocused() const override { return m_real.isFocused(); }
    bool isMaximized() const override { return m_real.isMaximized(); }
    void unmaximize() override { m_real.unmaximize(); }
    bool isFullScreen() const override { return m_real.isFullScreen(); }
    void setFullScreen(bool fullScreen) override { m_real.setFullScreen(fullScreen); }
    void setNormalTitleBar() override { m_real.setNormalTitleBar(); }
    QSize size() const override { return m_real.size(); }
    void setSize(const QSize& size) override { m_real.setSize(size); }
    QSize minimumSize() const override { return m_real.minimumSize(); }
    void setMinimumSize(const QSize& size) override { m_real.setMinimumSize(size); }
    void center() override { m_real.center(); }
    void setBackgroundColor(WindowColor color) override { m_real.setBackgroundColor(color); }
    bool isSkipTaskbar() const override { return m_real.isSkipTaskbar(); }
    void setSkipTaskbar(bool skip) override { m_real.setSkipTaskbar(skip); }
    QString title() const override { return m_real.title(); }
    void setTitle(const QString& title) override { m_real.setTitle(title); }
    bool isPreventClose() const override { return m_real.isPreventClose(); }
    void setPreventClose(bool preventClose) override { m_real.setPreventClose(preventClose); }
    void addListener(WindowListener* listener) override { m_real.addListener(listener); }
    void removeListener(WindowListener* listener) override { m_real.removeListener(listener); }
    // The real control's destroy() never runs, so the widget stays alive and the count is the only
    // trace of the call.
    void destroy() override { ++m_destroyCount; }

private:
    QWidget m_widget;
    WidgetWindowControl m_real;
    int m_destroyCount = 0;
};

} // namespace halvex::test
