#include "my_app.h"

#include "screens/home/vpn_home_page.h"
#include "theme/halvex_theme.h"

#include <QVBoxLayout>

namespace halvex {

MyApp::MyApp(WindowControl& window, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(title());
    setLocale(supportedLocale());
    // The window itself is see-through; the theme paints the background.
    HalvexTheme::darkTheme().applyTo(*this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_homePage = new VpnHomePage(window, this);
    layout->addWidget(m_homePage);
}

} // namespace halvex
