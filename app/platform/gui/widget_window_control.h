/*
 * Declares a WindowControl over one top-level QWidget. Being a QObject as well lets it override
 * eventFilter for that window. Listener pointers are kept in a vector through addListener and
 * removeListener and are reached through the notifyListeners template. The prevent-close setting
 * is a plain flag, set and read inline.
 */
#pragma once

#include "platform/window_control.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace halvex {

// Window control over a top-level QWidget. An event filter on the window
// turns the close button and minimizing into listener calls while
// prevent-close is on.
class WidgetWindowControl final : public QObject, public WindowControl
{
    Q_OBJECT

public:
    explicit WidgetWindowControl(QWidget& window, QObject* parent = nullptr);
    ~WidgetWindowControl() override;

    // The guarded pointer can be null once the widget has been destroyed, so callers must check
    // it.
    QWidget* window() const { return m_window; }

    void show() override;
    void hide() override;
    void minimize() override;
    void restore() override;
    void focus() override;
    bool isVisible() const override;
    bool isMinimized() const override;
    bool isFocused() const override;

    bool isMaximized() const override;
    void unmaximize() override;
    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;

    void setNormalTitleBar() override;
    QSize size() const override;
    void setSize(const QSize& size) override;
    QSize minimumSize() const override;
    void setMinimumSize(const QSize& size) override;
    void center() override;
    void setBackgroundColor(WindowColor color) override;
    bool isSkipTaskbar() const override;
    void setSkipTaskbar(bool skip) override;
    QString title() const override;
    void setTitle(const QString& title) override;

    bool isPreventClose() const override { return m_preventClose; }
    // Only stores the flag; nothing is applied to the window at this point.
    void setPreventClose(bool preventClose) override { m_preventClose = preventClose; }

    void addListener(WindowListener* listener) override;
    void removeListener(WindowListener* listener) override;

    void destroy() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWindowFlagsKeepingVisibility(Qt::WindowFlags flags);
    template <typename Call> void notifyListeners(Call call);

    // QPointer clears itself when the widget is deleted elsewhere, so this never dangles.
    QPointer<QWidget> m_window;
    bool m_preventClose = false;
    std::vector<WindowListener*> m_listeners;
};

} // namespace halvex
