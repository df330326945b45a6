#pragma once

#include "screens/home/status_announcement.h"
#include "screens/home/tab_pages.h"

#include <QWidget>

class QStackedLayout;

namespace halvex {

class ErrorPanel;
class HomeHeader;
class LiveAnnouncer;
class ReconnectBanner;
class SnackBarQueue;
class SnackBar;
class TabPageHost;

// The whole content of the main window: the header with the tab bar, and
// below it the loading view, the error panel or the tab pages, as the
// controller's start-up state says. It renders the controller's state on
// every change and forwards the user's actions to the controller.
//
// Its keys work wherever the focus is in the window: Ctrl+1 to Ctrl+4 pick a
// tab, Ctrl+Tab and Ctrl+Shift+Tab the next and the previous one, F5 fetches
// the current tab's list anew and Ctrl+F goes to its search field. Status
// changes and transient messages are said to assistive technology.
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
    LiveAnnouncer& announcer() const { return *m_announcer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void selectTab(int index);
    // A tab picked by a shortcut: the focus, if it was in the page that goes,
    // waits on the tab bar.
    void selectTabByKey(int index);
    void stepTab(int step);
    void refreshCurrentList();
    void focusCurrentSearch();
    void createShortcuts();
    void announceSnackBar();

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
    LiveAnnouncer* m_announcer;
    StatusAnnouncement m_status;
};

} // namespace halvex
