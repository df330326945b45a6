#pragma once

#include <QIconEngine>
#include <QString>

#include <memory>

class QSvgRenderer;

namespace halvex {

// An icon drawn afresh from an SVG file at whatever size is asked for, so a
// panel of any size gets sharp edges. It offers the sizes panels commonly
// ask for, and may carry the name the picture has in the desktop's icon
// theme, for panels that draw themed icons by name.
class SvgIconEngine final : public QIconEngine
{
public:
    static constexpr int offeredSizes[] = {16, 22, 24, 32, 48, 64};

    explicit SvgIconEngine(const QString& svgPath, QString themeName = {});
    ~SvgIconEngine() override;

    // False when the file cannot be read as SVG.
    bool isValid() const;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override { return m_themeName; }
    QString key() const override { return QStringLiteral("halvex-svg"); }
    QIconEngine* clone() const override;

private:
    QString m_path;
    QString m_themeName;
    std::shared_ptr<QSvgRenderer> m_renderer;
};

} // namespace halvex
