#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/ui/HalvexSkinButton.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

// The picture button of the system's windows: a normal, hover, pressed and disabled picture and
// a caption drawn into the picture. A state whose picture is empty is skipped (the picture shown
// stays); IFSel pins the hover picture.
class HALVEX_CORE_EXPORT ttreskImage : public QWidget, public IHalvexSkinButton
{
    Q_OBJECT
public:
    enum TAlignment
    {
        taLeftJustify,
        taRightJustify,
        taCenter
    };
    enum TFontStyle
    {
        fsBold = 1,
        fsItalic = 2,
        fsUnderline = 4,
        fsStrikeOut = 8
    };
    enum TPictureKind
    {
        pkNav,
        pkOver,
        pkDown,
        pkDisabled
    };

    Q_INVOKABLE explicit ttreskImage(QWidget *parent = nullptr);

    bool IFSel() const { return FIFSel; }
    void SetIFSel(bool value);
    const QPixmap &OverPic() const { return FOverPic; }
    void SetOverPic(const QPixmap &value);
    const QPixmap &NavPic() const { return FNavPic; }
    void SetNavPic(const QPixmap &value);
    const QPixmap &DownPic() const { return FDownPic; }
    void SetDownPic(const QPixmap &value);
    const QPixmap &DisabledPic() const { return FDisabledPic; }
    void SetDisabledPic(const QPixmap &value);
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &value);
    const QString &FontName() const { return FFontName; }
    void SetFontName(const QString &value);
    int FontSize() const { return FFontSize; }
    void SetFontSize(int value);
    int FontStyle() const { return FFontStyle; }
    void SetFontStyle(int value);
    int HorGap = 0; // caption margin from the left or right edge

    // The picture on screen (with the caption drawn in) and the last state picture, clean.
    const QPixmap &Picture() const { return FPicture; }
    const QPixmap &CurrentPicture() const { return FCurrentPic; }
    // Loads a skin picture straight in (no state change); pkNav also becomes the picture shown.
    void LoadPicture(TPictureKind kind, const QPixmap &picture);
    void LoadSkinPicture(int Number, const QPixmap &Picture) override;

    // Left edge of the caption: its width is estimated as its GBK byte count times a "W".
    int GetPosX() const;
    QFont CaptionFont() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ChangePic(const QPixmap &Graphic);
    bool OwnEnabled() const;

    bool FIFSel = false;
    bool FWasEnabled = true;
    bool FPressed = false;
    QPixmap FOverPic, FNavPic, FDownPic, FDisabledPic, FCurrentPic, FPicture;
    QString FCaption;
    TAlignment FAlignment = taCenter;
    QColor FFontColor = Qt::black;
    QString FFontName = QStringLiteral("宋体");
    int FFontSize = 9;
    int FFontStyle = 0;
};
