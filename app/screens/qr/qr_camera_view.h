#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace halvex {

// The camera area of the QR scan page: the live picture cropped to fill a
// rounded frame, a pink viewfinder over it, or, without a camera, a message
// in its place.
class QrCameraView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal frameRadius = 24;
    static constexpr qreal pictureRadius = 22;
    static constexpr qreal viewfinderRadius = 20;
    static constexpr int viewfinderInset = 40;

    explicit QrCameraView(QWidget* parent = nullptr);

    // A picture of the camera, best one readied to cover picturePixels().
    void showFrame(const QImage& frame);
    // The camera picture's area, and its size in pixels of the view's screen.
    QRectF pictureArea() const;
    QSize picturePixels() const;
    // No picture: says why instead, with `actions` (shown only then) below.
    void showUnavailable(const QString& reason);
    void setUnavailableActions(QWidget* actions);
    const QString& unavailableReason() const { return m_reason; }
    const QImage& frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    QString m_reason;
    QWidget* m_actions = nullptr;
};

} // namespace halvex
