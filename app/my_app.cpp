#include "my_app.h"

#include "pages/vpn_home_page.h"

#include <QPalette>
#include <QVBoxLayout>

namespace halvex {

namespace {

// Stand-in for the app's dark theme until the theme module provides it.
QPalette darkPalette()
{
    QPalette palette;
    const QColor background(0x0f, 0x0b, 0x1a);
    const QColor surface(0x1b, 0x16, 0x2b);
    const QColor text(0xf2, 0xef, 0xf7);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, background);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0xe9, 0x4c, 0x9b));
    palette.setColor(QPalette::HighlightedText, text);
    return palette;
}

} // namespace

MyApp::MyApp(WindowControl& window, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(title());
    setLocale(supportedLocale());
    setPalette(darkPalette());
    // The window itself is see-through; the app paints its own background.
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_homePage = new VpnHomePage(window, this);
    layout->addWidget(m_homePage);
}

} // namespace halvex
