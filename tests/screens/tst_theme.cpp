// The theme's shared pieces, drawn offscreen: defaults, looks, the glow of
// buttons, gradient text, icons without their font, animations that stay
// still while hidden, text sizes that follow the desktop's font DPI, the dark
// look of every window the app opens, and text cut with an ellipsis.
#include "screens/home/pill_tab_bar.h"
#include "theme/drop_shadow.h"
#include "theme/elided_label.h"
#include "theme/glass_card.h"
#include "theme/gradient_button.h"
#include "theme/gradient_text.h"
#include "theme/halvex_palette.h"
#include "theme/halvex_theme.h"
#include "theme/material_icons.h"
#include "theme/progress_ring.h"
#include "theme/text_styles.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using namespace halvex;

Q_DECLARE_METATYPE(halvex::TextStyle)

namespace {

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// A themed window holding `child`, shown offscreen.
struct Window
{
    QWidget root;
    explicit Window(QWidget* child)
    {
        HalvexTheme::darkTheme().applyTo(root);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(40, 40, 40, 60);
        layout->addWidget(child);
        root.resize(320, 240);
    }
};

} // namespace

class TestTheme final : public QObject
{
    Q_OBJECT

private slots:
    void textStyles_data();
    void textStyles();
    void textFollowsTheFontDpi();
    void everyWindowIsDark();
    void elidedLabel_data();
    void elidedLabel();
    void picturesAtTheScreensPixelRatio();
    void glassCardDefaults();
    void glassCardTaps_data();
    void glassCardTaps();
    void gradientButtonLooks_data();
    void gradientButtonLooks();
    void gradientTextIgnoresStyleColour();
    void iconsWithoutTheirFont();
    void nothingAnimatesWhileHidden();
};

void TestTheme::textStyles_data()
{
    QTest::addColumn<TextStyle>("style");
    // The design's units: pixels at 96 dpi.
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QRgb>("color");

    QTest::newRow("display large") << TextStyle::displayLarge << 32 << int(QFont::Bold) << QRgb(0xFFFFFFFF);
    QTest::newRow("headline medium") << TextStyle::headlineMedium << 20 << int(QFont::DemiBold) << QRgb(0xFFFFFFFF);
    QTest::newRow("title large") << TextStyle::titleLarge << 16 << int(QFont::DemiBold) << QRgb(0xFFFFFFFF);
    QTest::newRow("title medium") << TextStyle::titleMedium << 14 << int(QFont::Medium) << QRgb(0xE6FFFFFF);
    QTest::newRow("body large") << TextStyle::bodyLarge << 16 << int(QFont::Normal) << QRgb(0xB3FFFFFF);
    QTest::newRow("body medium") << TextStyle::bodyMedium << 14 << int(QFont::Normal) << QRgb(0xB3FFFFFF);
    QTest::newRow("body small") << TextStyle::bodySmall << 12 << int(QFont::Normal) << QRgb(0x99FFFFFF);
    QTest::newRow("label large") << TextStyle::labelLarge << 14 << int(QFont::Medium) << QRgb(0xFFFFFFFF);
}

void TestTheme::textStyles()
{
    QFETCH(TextStyle, style);
    QFETCH(int, units);
    QFETCH(int, weight);
    QFETCH(QRgb, color);

    // Points, so that the desktop's font DPI applies; 96 dpi gives the units.
    const QFont font = themeFont(style);
    QCOMPARE(font.pixelSize(), -1);
    QCOMPARE(font.pointSizeF(), units * 72.0 / 96.0);
    QCOMPARE(int(font.weight()), weight);
    QCOMPARE(themeColor(style).rgba(), color);
    QCOMPARE(font.family(), themeFontFamily());
}

void TestTheme::textFollowsTheFontDpi()
{
    // The same style measured on devices of 96 and 144 dpi (a desktop whose
    // text is scaled by half again): the text grows with the DPI.
    const auto device = [](int dpi) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
        return image;
    };
    QImage at96 = device(96);
    QImage at144 = device(144);
    for (const TextStyle style : {TextStyle::bodySmall, TextStyle::titleLarge, TextStyle::displayLarge}) {
        const QFont font = themeFont(style);
        const qreal normal = QFontMetricsF(font, &at96).height();
        const qreal larger = QFontMetricsF(font, &at144).height();
        QVERIFY2(larger > normal * 1.35 && larger < normal * 1.65,
                 qPrintable(QStringLiteral("%1 -> %2").arg(normal).arg(larger)));
        // A font in pixels, the old way, would ignore the DPI.
        QFont pixels = font;
        pixels.setPixelSize(textStyleSpec(style).size);
        QCOMPARE(QFontMetricsF(pixels, &at144).height(), QFontMetricsF(pixels, &at96).height());
    }
}

void TestTheme::everyWindowIsDark()
{
    // Windows the app opens apart from its own: a context menu, a tooltip,
    // a file dialog, a drop-down's list. None of them may come up light.
    HalvexTheme::darkTheme().applyToApplication();
    const auto isDark = [](const QColor& colour) {
        return colour.lightness() < 40;
    };
    const auto isLight = [](const QColor& colour) {
        return colour.lightness() > 215;
    };

    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    menu.addAction(QStringLiteral("Paste"));
    QVERIFY(isDark(menu.palette().color(QPalette::Window)));
    QVERIFY(isLight(menu.palette().color(QPalette::WindowText)));
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const QImage drawn = menu.grab().toImage();
    // Its background, away from the items' text.
    const QColor corner = drawn.pixelColor(drawn.width() - 3, drawn.height() / 2);
    QVERIFY2(isDark(corner), qPrintable(corner.name()));
    menu.close();

    QVERIFY(isDark(QToolTip::palette().color(QPalette::ToolTipBase)));
    QFileDialog dialog(nullptr, QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QVERIFY(isDark(dialog.palette().color(QPalette::Window)));
    QVERIFY(isDark(dialog.palette().color(QPalette::Base)));
    QComboBox box;
    box.addItems({QStringLiteral("None"), QStringLiteral("10.0.0.5")});
    QVERIFY(isDark(box.view()->palette().color(QPalette::Base)));
    QVERIFY(isLight(box.view()->palette().color(QPalette::Text)));
}

void TestTheme::elidedLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");

    const QString hint = QStringLiteral("Point the camera at a VPN configuration QR code to import your settings");
    QTest::newRow("fits one line") << hint << 2000 << 1 << false;
    QTest::newRow("wraps onto two") << hint << 260 << 2 << false;
    QTest::newRow("cut on the third") << hint << 90 << 3 << true;
    QTest::newRow("one long word") << QString(60, u'W') << 80 << 3 << true;
}

void TestTheme::elidedLabel()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, lines);
    QFETCH(bool, cut);

    ElidedLabel label(text, 3);
    label.setFont(themeFont(TextStyle::bodySmall));
    const QStringList shown = label.shownLines(width);
    QCOMPARE(shown.size(), lines);
    QCOMPARE(shown.last().endsWith(QChar(0x2026)), cut);
    const QFontMetrics metrics(label.font());
    for (const QString& line : shown) {
        QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
    }
    if (!cut) {
        QCOMPARE(shown.join(u' '), text);
    }
    QCOMPARE(label.heightForWidth(width), lines * metrics.lineSpacing());
    // The whole text stays readable by assistive technology.
    QCOMPARE(label.text(), text);
}

void TestTheme::picturesAtTheScreensPixelRatio()
{
    if (!QFontDatabase::families().contains(QStringLiteral("Material Icons"))) {
        QSKIP("The Material icons font is not installed here");
    }
    // An icon is drawn for whatever ratio it is asked at: sharp at 3, where
    // a set of pictures made for 1 and 2 would be scaled up.
    const QIcon icon = IconGlyphs::standard().icon(MaterialIcon::settings, Qt::white);
    for (const qreal ratio : {1.0, 2.0, 3.0}) {
        const QPixmap picture = icon.pixmap(QSize(24, 24), ratio);
        QCOMPARE(picture.devicePixelRatio(), ratio);
        QCOMPARE(picture.size(), QSize(24, 24) * ratio);
    }
    // The shadow's tile is blurred at the ratio of its screen.
    const QPixmap tile1 = DropShadow::tileFor(12, DropShadow::sigmaForBlur(50), QColor(0, 0, 0, 64), 1.0);
    const QPixmap tile2 = DropShadow::tileFor(12, DropShadow::sigmaForBlur(50), QColor(0, 0, 0, 64), 2.0);
    QCOMPARE(tile2.devicePixelRatio(), 2.0);
    QVERIFY(qAbs(tile2.width() - 2 * tile1.width()) <= 4);
}

void TestTheme::glassCardDefaults()
{
    GlassCard card;
    QCOMPARE(card.padding(), QMargins(24, 24, 24, 24));
    QCOMPARE(card.fillColor().rgba(), palette::glassFill);
    QVERIFY(!card.isTappable());

    // Drawn: the fill shows in the middle, the rounded corner stays clear.
    card.resize(200, 120);
    const QImage image = render(card);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    const QColor middle = image.pixelColor(100, 60);
    QCOMPARE(middle.alpha(), qAlpha(palette::glassFill));
    QVERIFY2(middle.red() > 240 && middle.green() > 240 && middle.blue() > 240, qPrintable(middle.name()));
}

void TestTheme::glassCardTaps_data()
{
    QTest::addColumn<bool>("tappable");
    QTest::newRow("tappable") << true;
    QTest::newRow("not tappable") << false;
}

void TestTheme::glassCardTaps()
{
    QFETCH(bool, tappable);
    auto* card = new GlassCard;
    card->setTappable(tappable);
    Window window(card);
    window.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.root));
    QSignalSpy tapped(card, &GlassCard::tapped);

    // Pressed near the corner: the ripple grows but stays inside the corners.
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::qWait(60);
    const QImage during = render(*card);
    QCOMPARE(qAlpha(during.pixel(0, 0)), 0);
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(tapped.count(), tappable ? 1 : 0);
    // A release outside the card is no tap.
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(-20, -20));
    QCOMPARE(tapped.count(), tappable ? 1 : 0);
}

void TestTheme::gradientButtonLooks_data()
{
    QTest::addColumn<bool>("secondary");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("glow");
    QTest::addColumn<bool>("clickable");

    QTest::newRow("primary") << false << true << true << true;
    QTest::newRow("primary without action") << false << false << false << false;
    QTest::newRow("secondary") << true << true << false << true;
    QTest::newRow("secondary without action") << true << false << false << false;
}

void TestTheme::gradientButtonLooks()
{
    QFETCH(bool, secondary);
    QFETCH(bool, enabled);
    QFETCH(bool, glow);
    QFETCH(bool, clickable);

    auto* button = new GradientButton(QStringLiteral("Connect"));
    button->setIcon(MaterialIcon::playArrow);
    button->setSecondary(secondary);
    button->setEnabled(enabled);
    Window window(button);
    window.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.root));

    QCOMPARE(button->hasGlow(), glow);
    auto* shadow = window.root.findChild<DropShadow*>();
    QVERIFY(shadow);
    QCOMPARE(shadow->isVisible(), glow);
    if (glow) {
        // The glow lies below the button, outside it.
        QVERIFY(shadow->geometry().bottom() > button->geometry().bottom());
    }

    QSignalSpy clicked(button, &GradientButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), clickable ? 1 : 0);

    // Without an action a button keeps its colours: the same fill as with one.
    const QImage image = render(*button);
    const QColor left = image.pixelColor(3, image.height() / 2);
    if (secondary) {
        QVERIFY(left.alpha() < 64);
    } else {
        QVERIFY2(left.red() > 200 && left.blue() > 150 && left.green() < 140, qPrintable(left.name(QColor::HexArgb)));
    }
    button->setEnabled(!enabled);
    QCOMPARE(render(*button).pixelColor(3, image.height() / 2), left);
}

void TestTheme::gradientTextIgnoresStyleColour()
{
    // Same size and weight, different colours: the same pixels.
    GradientText white(QStringLiteral("Cloud"), TextStyle::labelLarge);
    GradientText dimmed(QStringLiteral("Cloud"), TextStyle::titleMedium);
    white.resize(white.sizeHint());
    dimmed.resize(white.sizeHint());
    const QImage a = render(white);
    const QImage b = render(dimmed);
    QCOMPARE(a, b);

    // And the pixels are the gradient's, pink on the left, violet on the right.
    QColor leftmost;
    QColor rightmost;
    for (int x = 0; x < a.width() && !leftmost.isValid(); ++x) {
        for (int y = 0; y < a.height(); ++y) {
            if (qAlpha(a.pixel(x, y)) == 255) {
                leftmost = a.pixelColor(x, y);
                break;
            }
        }
    }
    for (int x = a.width() - 1; x >= 0 && !rightmost.isValid(); --x) {
        for (int y = 0; y < a.height(); ++y) {
            if (qAlpha(a.pixel(x, y)) == 255) {
                rightmost = a.pixelColor(x, y);
                break;
            }
        }
    }
    QVERIFY(leftmost.isValid() && rightmost.isValid());
    QVERIFY2(leftmost.green() < 140 && leftmost.red() > rightmost.red(), qPrintable(leftmost.name()));
    QVERIFY2(rightmost.blue() > leftmost.blue(), qPrintable(rightmost.name()));
}

void TestTheme::iconsWithoutTheirFont()
{
    const IconGlyphs missing(QStringLiteral("No Such Icon Font"));
    QVERIFY(!missing.hasIconFont());
    for (const MaterialIcon icon : {MaterialIcon::vpnLock,
                                    MaterialIcon::settings,
                                    MaterialIcon::playArrow,
                                    MaterialIcon::deleteOutline,
                                    MaterialIcon::refresh}) {
        const QString glyph = missing.glyph(icon);
        // A plain symbol the text font has, or nothing: never a code point
        // of the icon font, which would show as an empty box.
        QVERIFY(glyph.isEmpty() || glyph == IconGlyphs::fallbackSymbol(icon));
        QVERIFY(!glyph.contains(QChar(static_cast<char16_t>(icon))));
        const QPixmap pixmap = missing.pixmap(icon, 24, Qt::white, 1.0);
        QCOMPARE(pixmap.size(), QSize(24, 24));
    }

    if (!QFontDatabase::families().contains(QStringLiteral("Material Icons"))) {
        QSKIP("The Material icons font is not installed here");
    }
    const IconGlyphs& installed = IconGlyphs::standard();
    QVERIFY(installed.hasIconFont());
    const char32_t settings = static_cast<char32_t>(MaterialIcon::settings);
    QCOMPARE(installed.glyph(MaterialIcon::settings), QString::fromUcs4(&settings, 1));
    // Something is drawn.
    const QImage drawn = installed.pixmap(MaterialIcon::settings, 24, Qt::white, 1.0).toImage();
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            inked += qAlpha(drawn.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    QVERIFY(inked > 40);
}

void TestTheme::nothingAnimatesWhileHidden()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar =
        new PillTabBar({{QStringLiteral("A"), MaterialIcon::vpnLock}, {QStringLiteral("B"), MaterialIcon::devices}});
    auto* ring = new ProgressRing(24, 3);
    layout->addWidget(bar);
    layout->addWidget(ring);

    // Never shown yet: a move jumps, the ring stands still.
    QVERIFY(!ring->isSpinning());
    bar->setCurrentIndex(1);
    QVERIFY(!bar->isSliding());
    QCOMPARE(bar->currentIndex(), 1);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(ring->isSpinning());
    bar->setCurrentIndex(0);
    QVERIFY(bar->isSliding());

    // Hiding the window stops both at once.
    window.hide();
    QVERIFY(!ring->isSpinning());
    QVERIFY(!bar->isSliding());
    QCOMPARE(bar->currentIndex(), 0);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
