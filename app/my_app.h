#pragma once

#include "platform/window_control.h"

#include <QLocale>
#include <QString>
#include <QWidget>

#include <chrono>

namespace halvex {

class VpnHomePage;

// The root of the app's user interface: the dark theme, the one supported
// locale and the home page.
class MyApp final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* appTitle = "Halvex Cloud";
    static constexpr std::chrono::milliseconds themeAnimationDuration{200};

    explicit MyApp(WindowControl& window, QWidget* parent = nullptr);

    QString title() const { return QString::fromLatin1(appTitle); }
    static QLocale supportedLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }
    VpnHomePage* homePage() const { return m_homePage; }

private:
    VpnHomePage* m_homePage;
};

} // namespace halvex
