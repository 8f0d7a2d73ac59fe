#pragma once

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/main/HalvexMainExport.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <functional>

class QAction;
class QLabel;
class QLayout;
class QListWidget;
class QMenu;
class QPushButton;

// The thumbnail of a picture in the logo list: at most 48 in each direction (a larger picture is
// squeezed in that direction, a smaller one keeps its size), at the top left of a transparent
// 48 x 48 image. A null picture gives the empty image, so list items and files stay aligned.
inline constexpr int kLogoThumbnailSize = 48;
HALVEX_MAIN_EXPORT QImage LogoThumbnail(const QImage &Picture);

// Picks the user's picture from the custom-image folder, adds one from elsewhere on disk to it and
// deletes user pictures ("Halvex*" pictures are installed ones and stay). A QDialog made by class
// name: after exec() returns Accepted, the property logoFileName holds the chosen picture's full
// path (the default picture when none was chosen; empty when storing a new one failed).
class HALVEX_MAIN_EXPORT TCustomLogoManagerDlg : public QDialog, public IHalvexAfterConstruction
{
    Q_OBJECT
    Q_PROPERTY(QString logoFileName READ LogoFileName)
public:
    Q_INVOKABLE explicit TCustomLogoManagerDlg(QWidget *AOwner = nullptr);
    ~TCustomLogoManagerDlg() override;

    void afterConstruction() override;

    QString LogoFileName() const { return FLogoFileName; }
    // RootPath + the custom-image folder.
    static QString CustomImageFolder();
    // The file the browse button offers; the file dialog unless replaced (tests).
    std::function<QString(QWidget *Parent)> opdLogo;

    // Reloads the list of the folder's pictures and their thumbnails.
    void LoadIcons(const QString &Folder);
    // Asks, then deletes the current item's picture.
    void DelPicture();
    void accept() override;
    void reject() override;

    QListWidget *lsLogo = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *PopMItemDel = nullptr;
    QLabel *lblPreView = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *lblTodo = nullptr;
    QPushButton *btnDelPic = nullptr;
    QPushButton *btnBrowsePic = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    // The full path of each listed picture, entry i belonging to list item i.
    QStringList LogoFileList;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void CurrentItemChanged();
    void BrowsePicture();
    QWidget *BuildPreviewPanel();
    QLayout *BuildButtons();
    void ConnectHandlers();
    void ShowPreview(const QString &FileName);
    bool Deletable(int Row) const;
    void StoreNewLogo();

    bool FInit = false;
    bool FNewLogo = false;
    QString FLogoFileName;
    QString SaveExName;
    QString FBrowsedFile; // the picture from elsewhere on disk behind the preview
};

extern HALVEX_MAIN_EXPORT QPointer<TCustomLogoManagerDlg> CustomLogoManagerDlg;
