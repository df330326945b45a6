// Drawing for the screen a window is on, on a platform with two screens of
// pixel ratios 1 and 2 (tests/screens/two_screens.json): a card's shadow and
// the icons are drawn anew at the ratio of the screen the window moves to,
// and look the same in units on both.
#include "theme/drop_shadow.h"
#include "theme/glass_card.h"
#include "theme/halvex_theme.h"
#include "theme/icon_label.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

using namespace halvex;

namespace {

// The shadow's darkness down a line below the card's middle, in units.
QList<int> shadowProfile(const QImage& image, qreal ratio, int x, int fromY, int toY)
{
    QList<int> alpha;
    for (int y = fromY; y < toY; y += 2) {
        const QColor pixel = image.pixelColor(qRound(x * ratio), qRound(y * ratio));
        // Drawn over white: the shadow darkens it.
        alpha << 255 - pixel.red();
    }
    return alpha;
}

} // namespace

class TestHiDpi final : public QObject
{
    Q_OBJECT

private slots:
    void followsTheScreensPixelRatio()
    {
        QScreen* normalScreen = nullptr;
        QScreen* hidpiScreen = nullptr;
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (QScreen* screen : screens) {
            (screen->devicePixelRatio() == 2 ? hidpiScreen : normalScreen) = screen;
        }
        if (normalScreen == nullptr || hidpiScreen == nullptr) {
            QSKIP("Needs the offscreen platform with two_screens.json");
        }
        QWidget window;
        QPalette white = window.palette();
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(60, 40, 60, 120);
        auto* card = new GlassCard(&window);
        card->setFillColor(Qt::white);
        card->contentLayout()->addWidget(
            new IconLabel(MaterialIcon::settings, 24, Qt::black, card), 0, Qt::AlignCenter);
        layout->addWidget(card);
        window.resize(320, 300);
        window.move(normalScreen->geometry().topLeft() + QPoint(100, 100));
        window.createWinId();
        window.windowHandle()->setScreen(normalScreen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* shadow = window.findChild<DropShadow*>();
        QVERIFY(shadow && shadow->isVisible());
        QCOMPARE(shadow->devicePixelRatioF(), 1.0);
        const int middle = card->geometry().center().x();
        const int below = card->geometry().bottom();
        const QImage normal = window.grab().toImage();
        const QList<int> onNormal = shadowProfile(normal, 1, middle, below + 2, below + 100);

        // To the other screen: everything is drawn again at ratio 2.
        window.windowHandle()->setScreen(hidpiScreen);
        window.move(hidpiScreen->geometry().topLeft() + QPoint(100, 100));
        QTRY_COMPARE(shadow->devicePixelRatioF(), 2.0);
        const QImage hidpi = window.grab().toImage();
        QCOMPARE(hidpi.devicePixelRatio(), 2.0);
        QCOMPARE(hidpi.size(), normal.size() * 2);
        const QList<int> onHidpi = shadowProfile(hidpi, 2, middle, below + 2, below + 100);
        // The same shadow in units: dark near the card, fading out below it.
        // The card's shadow is faint: a tile left at ratio 1 would reach half
        // as far in units, which a difference of one step already shows.
        QVERIFY2(onNormal.first() >= 4 && onNormal.last() == 0, qPrintable(QString::number(onNormal.first())));
        for (qsizetype i = 0; i < onNormal.size(); ++i) {
            QVERIFY2(qAbs(onNormal.at(i) - onHidpi.at(i)) <= 1,
                     qPrintable(QStringLiteral("%1 units below: %2 against %3")
                                    .arg(2 + 2 * i)
                                    .arg(onNormal.at(i))
                                    .arg(onHidpi.at(i))));
        }
        if (QFontDatabase::families().contains(QStringLiteral("Material Icons"))) {
            // The icon is drawn at the new ratio: twice the ink, in pixels.
            const auto ink = [&](const QImage& image, qreal ratio) {
                int count = 0;
                const QRect icon = card->findChild<IconLabel*>()->geometry().translated(card->pos());
                for (int y = qRound(icon.top() * ratio); y < qRound(icon.bottom() * ratio); ++y) {
                    for (int x = qRound(icon.left() * ratio); x < qRound(icon.right() * ratio); ++x) {
                        count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
                    }
                }
                return count;
            };
            const int normalInk = ink(normal, 1);
            const int hidpiInk = ink(hidpi, 2);
            QVERIFY2(hidpiInk > 3 * normalInk && hidpiInk < 5 * normalInk,
                     qPrintable(QStringLiteral("%1 against %2").arg(hidpiInk).arg(normalInk)));
        }
    }
};

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
