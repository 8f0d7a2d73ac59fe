#pragma once

#include "HalvexCoreExport.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

// A label whose picture fills its contents whatever their size, smoothly scaled once per size on this
// thread. QLabel's own stretching hands a large picture to helper threads at its first paint, and the
// threads cost a start more than the scaling they share.
class HALVEX_CORE_EXPORT THalvexStretchedPicture : public QLabel
{
    Q_OBJECT
public:
    explicit THalvexStretchedPicture(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap FScaled;
    qint64 FScaledFrom = 0; // cache key of the picture FScaled was made from
};

// Picture scaled to Size with a tent filter over premultiplied pixels (an average of the pixels each
// target pixel covers when shrinking, linear between pixels when growing), on the calling thread only.
HALVEX_CORE_EXPORT QImage StretchPicture(const QImage &Picture, QSize Size);
