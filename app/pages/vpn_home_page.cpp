#include "pages/vpn_home_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace halvex {

VpnHomePage::VpnHomePage(WindowControl& window, QWidget* parent)
    : QWidget(parent)
    , m_window(window)
{
    setObjectName(QStringLiteral("vpnHomePage"));

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Halvex Cloud"), this);
    title->setObjectName(QStringLiteral("homeTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    layout->addStretch();
    layout->addWidget(title);
    layout->addStretch();

    m_window.addListener(this);
    m_window.setPreventClose(true);
}

VpnHomePage::~VpnHomePage()
{
    m_window.removeListener(this);
}

void VpnHomePage::onWindowClose()
{
    m_window.hide();
}

void VpnHomePage::onWindowMinimize()
{
    m_window.hide();
}

} // namespace halvex
