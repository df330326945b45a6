#pragma once

#include "screens/home/tab_pages.h"

#include <QWidget>

class QStackedLayout;

namespace halvex {

class ErrorPanel;
class HomeHeader;
class ReconnectBanner;
class SnackBarQueue;
class SnackBar;
class TabPageHost;

// The whole content of the main window: the header with the tab bar, and
// below it the loading view, the error panel or the tab pages, as the
// controller's start-up state says. It renders the controller's state on
// every change and forwards the user's actions to the controller.
class HomeScreen final : public QWidget
{
    Q_OBJECT

public:
    explicit HomeScreen(const TabPageContext& context, QWidget* parent = nullptr);
    ~HomeScreen() override;

    enum class Body
    {
        loading,
        error,
        tabs
    };
    Body body() const;

    HomeHeader& header() const { return *m_header; }
    TabPageHost& pages() const { return *m_pages; }
    SnackBarQueue& snackBars() const { return *m_snackBars; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void selectTab(int index);

    TabPageContext m_context;
    HomeHeader* m_header;
    QStackedLayout* m_body;
    QWidget* m_loading;
    ErrorPanel* m_error;
    QWidget* m_tabs;
    ReconnectBanner* m_banner;
    TabPageHost* m_pages;
    SnackBarQueue* m_snackBars;
    SnackBar* m_snackBar;
};

} // namespace halvex
