/*
 * Lets the user pick, add or delete pictures in the custom-image folder, and reports the choice in
 * FLogoFileName. LoadIcons scans the folder into LogoFileList and builds one thumbnail item per
 * file in the same order, so a list row indexes that list directly. Choosing a row previews that
 * file. Browsing previews an outside picture and records its extension; the copy into the folder
 * happens only in accept, through StoreNewLogo. Deleting removes the file and rescans the folder.
 * FInit marks the list as current, and storing a new file clears it so the next showing rescans.
 */
#include "framework/main/dialogs/dlgCustomLogoManager.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/formMainShared.h"
#include "platform/HalvexPaths.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QUuid>
#include <QVBoxLayout>

QPointer<TCustomLogoManagerDlg> CustomLogoManagerDlg;

namespace {
THalvexClassRegistrar<TCustomLogoManagerDlg> g_registerCustomLogoManagerDlg("TCustomLogoManagerDlg");

// The extensions LoadIcons keeps after the folder search, compared without regard to case.
const QStringList kPictureExtensions{QStringLiteral("ico"), QStringLiteral("bmp"),  QStringLiteral("png"),
                                     QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
                                     QStringLiteral("emf"), QStringLiteral("wmf")};

// The formats a browsed picture may be stored in: the list finds the stored file again by one of
// these extensions and reads it back. The list's metafiles have no reader here; other formats the
// reader knows (PPM, XPM and the like) have no extension in the list.
struct TStorableFormat
{
    QByteArray Format;      // as the reader names it
    QStringList Extensions; // the first is the one a misnamed file is stored under
};
// Matched against QImageReader::format(). The first extension of an entry is used when the file's
// own extension does not belong to that format.
const TStorableFormat kStorableFormats[] = {
    {"png", {QStringLiteral("png")}}, {"jpeg", {QStringLiteral("jpg"), QStringLiteral("jpeg")}},
    {"bmp", {QStringLiteral("bmp")}}, {"gif", {QStringLiteral("gif")}},
    {"ico", {QStringLiteral("ico")}},
};

// The extension (with its dot) a picture of Format read from File is stored under: the file's own
// when it names that format, else the format's; empty when the format may not be stored.
QString StoredExtension(const QString &File, const QByteArray &Format)
{
    // A PNG named "photo.JPG" is stored as ".png". A JPEG named "a.JPEG" keeps ".JPEG" because the
    // comparison ignores case. A format missing from the table gives an empty string.
    for (const TStorableFormat &storable : kStorableFormats)
        if (Format == storable.Format) {
            const QString own = QFileInfo(File).suffix();
            return QLatin1Char('.') + (storable.Extensions.contains(own, Qt::CaseInsensitive)
                                           ? own
                                           : storable.Extensions.front());
        }
    return {};
}

// The refusal of a picture of another format names the formats that can be stored here.
QString UnstorableFormatText()
{
    // Only formats this build's reader can read are named, so the message never offers one that
    // would be refused again.
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QStringList names;
    for (const TStorableFormat &storable : kStorableFormats)
        if (readable.contains(storable.Format))
            names << storable.Extensions.front().toUpper();
    return QStringLiteral("所选图片的格式无法使用，请选择 %1 格式的图片。")
        .arg(names.join(QStringLiteral("、")));
}

// The open dialog's filter: the storable extensions.
QString BrowseFilter()
{
    // Gives "*.png *.jpg *.jpeg *.bmp *.gif *.ico" in table order, followed by an all-files entry.
    QStringList patterns;
    for (const TStorableFormat &storable : kStorableFormats)
        for (const QString &extension : storable.Extensions)
            patterns << QStringLiteral("*.") + extension;
    return QStringLiteral("图片 (%1);;所有文件 (*)").arg(patterns.join(QLatin1Char(' ')));
}

// Whether File is a plain file (not a link) whose folder lies inside Folder.
bool PlainFileInside(const QString &File, const QString &Folder)
{
    const QFileInfo file(File);
    // A link is refused before anything else, so the delete never reaches a file through one.
    if (file.isSymLink() || !file.isFile())
        return false;
    const QString folder = QDir(Folder).canonicalPath();
    const QString parent = QDir(file.absolutePath()).canonicalPath();
    // Both paths are canonicalised, so links and ".." are resolved before the comparison. The
    // added slash keeps "/images2" from counting as inside "/images". A folder that does not exist
    // canonicalises to empty and contains nothing.
    return !folder.isEmpty() && (parent == folder || parent.startsWith(folder + QLatin1Char('/')));
}

// Copies Source byte for byte to Dest through a temporary name renamed at the end, so a failure
// leaves no half-written file.
void CopyWhole(const QString &Source, const QString &Dest)
{
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        throw EHalvexError(QStringLiteral("无法读取 %1").arg(Source));
    QSaveFile out(Dest);
    if (!out.open(QIODevice::WriteOnly))
        throw EHalvexError(QStringLiteral("无法写入 %1").arg(Dest));
    // Copies in 64 KiB blocks and throws EHalvexError on any failed open, failed read or short
    // write. QSaveFile discards its temporary file when it is destroyed uncommitted, so a throw
    // leaves Dest unchanged.
    while (!in.atEnd()) {
        const QByteArray block = in.read(64 * 1024);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            throw EHalvexError(QStringLiteral("无法读取 %1").arg(Source));
        if (out.write(block) != block.size())
            throw EHalvexError(QStringLiteral("无法写入 %1").arg(Dest));
    }
    if (!out.commit())
        throw EHalvexError(QStringLiteral("无法写入 %1").arg(Dest));
}
// A list view given the focus makes its first item current by itself; here that would choose a
// picture the user never chose, so the list stays without a current item.
class TLogoListWidget : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        // Blocking signals keeps the base's implicit choice of the first row from reaching
        // currentItemChanged. The current row is then set back to none if there was none before.
        const QSignalBlocker blocker(this);
        const bool none = currentRow() < 0;
        QListWidget::focusInEvent(event);
        if (none)
            setCurrentRow(-1);
    }
};
} // namespace

// Draws the picture into the top-left corner of a transparent square, shrinking each side only to
// fit. With a side of 64, a 100×40 picture is drawn into 64×40, so its aspect ratio is not kept,
// while a 20×20 picture keeps its size. A null picture gives the empty square.
QImage LogoThumbnail(const QImage &Picture)
{
    QImage thumb(kLogoThumbnailSize, kLogoThumbnailSize, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(Qt::transparent);
    if (Picture.isNull())
        return thumb;
    QPainter painter(&thumb);
    painter.drawImage(QRect(0, 0, std::min(Picture.width(), kLogoThumbnailSize),
                            std::min(Picture.height(), kLogoThumbnailSize)),
                      Picture);
    return thumb;
}

// The open dialog is a replaceable member, like the one in the link dialog. The folder is loaded
// once here, which sets FInit.
TCustomLogoManagerDlg::TCustomLogoManagerDlg(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("CustomLogoManagerDlg"));
    setWindowTitle(QStringLiteral("选择您要显示的图片"));
    resize(555, 371);

    auto *outer = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    lsLogo = new TLogoListWidget(this);
    lsLogo->setObjectName(QStringLiteral("lsLogo"));
    lsLogo->setViewMode(QListView::IconMode);
    lsLogo->setResizeMode(QListView::Adjust);
    lsLogo->setMovement(QListView::Static);
    lsLogo->setIconSize(QSize(kLogoThumbnailSize, kLogoThumbnailSize));
    // Right clicks go to the handler in ConnectHandlers instead of a default menu.
    lsLogo->setContextMenuPolicy(Qt::CustomContextMenu);
    body->addWidget(lsLogo, 1);
    body->addWidget(BuildPreviewPanel());
    outer->addLayout(body, 1);
    outer->addLayout(BuildButtons());

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopMItemDel = PopupMenu->addAction(QStringLiteral("删除"));
    PopMItemDel->setObjectName(QStringLiteral("PopMItemDel"));

    opdLogo = [](QWidget *parent) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), BrowseFilter());
    };
    ConnectHandlers();
    LoadIcons(CustomImageFolder());
}

QWidget *TCustomLogoManagerDlg::BuildPreviewPanel()
{
    auto *right = new QWidget(this);
    right->setFixedWidth(130);
    auto *column = new QVBoxLayout(right);
    lblPreView = new QLabel(QStringLiteral("预览"), right);
    lblPreView->setObjectName(QStringLiteral("lblPreView"));
    imgLogo = new QLabel(right);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(80, 80);
    imgLogo->setScaledContents(true);
    imgLogo->setToolTip(QStringLiteral("点击选择您的个性化头像"));
    lblTodo = new QLabel(QStringLiteral("本地查找"), right);
    lblTodo->setObjectName(QStringLiteral("lblTodo"));
    lblTodo->hide();
    btnDelPic = new QPushButton(QStringLiteral("删除图片"), right);
    btnDelPic->setObjectName(QStringLiteral("btnDelPic"));
    btnBrowsePic = new QPushButton(QStringLiteral("浏览图片"), right);
    btnBrowsePic->setObjectName(QStringLiteral("btnBrowsePic"));
    column->addWidget(lblPreView);
    column->addWidget(imgLogo, 0, Qt::AlignHCenter);
    column->addWidget(lblTodo);
    column->addStretch(1);
    for (QPushButton *button : {btnDelPic, btnBrowsePic}) {
        button->setFixedSize(78, 27);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    return right;
}

QLayout *TCustomLogoManagerDlg::BuildButtons()
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("确认"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *button : {btnOK, btnCancel}) {
        button->setFixedSize(75, 25);
        buttons->addWidget(button);
    }
    return buttons;
}

void TCustomLogoManagerDlg::ConnectHandlers()
{
    connect(lsLogo, &QListWidget::currentItemChanged, this,
            [this] { HalvexGuard(this, [this] { CurrentItemChanged(); }); });
    connect(lsLogo, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The delete entry is enabled only when the list has focus and a current item whose file
        // Deletable allows. The menu pops up in either case.
        PopMItemDel->setEnabled(lsLogo->currentItem() && lsLogo->hasFocus() &&
                                Deletable(lsLogo->currentRow()));
        PopupMenu->popup(lsLogo->viewport()->mapToGlobal(at));
    });
    connect(PopMItemDel, &QAction::triggered, this, [this] { HalvexGuard(this, [this] { DelPicture(); }); });
    connect(btnDelPic, &QPushButton::clicked, this, [this] { HalvexGuard(this, [this] { DelPicture(); }); });
    connect(btnBrowsePic, &QPushButton::clicked, this,
            [this] { HalvexGuard(this, [this] { BrowsePicture(); }); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TCustomLogoManagerDlg::~TCustomLogoManagerDlg() = default;

void TCustomLogoManagerDlg::afterConstruction()
{
    // Applies the current skin to the dialog and all its widgets.
    ApplyHalvexSkin(this, THalvexSkin::Current());
}

QString TCustomLogoManagerDlg::CustomImageFolder()
{
    // Plain concatenation: StoreNewLogo and accept append file names straight onto this value.
    return (HalvexGlobals ? HalvexGlobals->RootPath : QString()) +
           halvex::mainform::toQString(halvex::platform::paths::kCustomImagesDir);
}

void TCustomLogoManagerDlg::LoadIcons(const QString &Folder)
{
    LogoFileList.clear();
    QStringList found;
    // The core's search compares the last three characters; "peg" finds ".jpeg", and the list
    // keeps only the picture extensions themselves.
    FindFilesByExName(Folder,
                      {QStringLiteral("ico"), QStringLiteral("bmp"), QStringLiteral("png"),
                       QStringLiteral("jpg"), QStringLiteral("peg"), QStringLiteral("gif"),
                       QStringLiteral("emf"), QStringLiteral("wmf")},
                      true, found, true);
    for (const QString &file : found)
        if (kPictureExtensions.contains(QFileInfo(file).suffix(), Qt::CaseInsensitive))
            LogoFileList.append(file);
    const QSignalBlocker blocker(lsLogo);
    lsLogo->clear();
    // Each file is decoded by its content, not its extension, so a misnamed picture still shows.
    // An unreadable file gives an empty thumbnail but keeps its row, which keeps rows aligned with
    // LogoFileList.
    for (const QString &file : LogoFileList) {
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(LogoThumbnail(reader.read()))), QString());
        item->setSizeHint(QSize(kLogoThumbnailSize + 8, kLogoThumbnailSize + 8));
        lsLogo->addItem(item);
    }
    // A reload leaves no current row, and the blocker keeps this change from reaching
    // CurrentItemChanged.
    lsLogo->setCurrentRow(-1);
    FInit = true;
}

void TCustomLogoManagerDlg::showEvent(QShowEvent *event)
{
    if (!FInit)
        LoadIcons(CustomImageFolder());
    // Each showing starts with no pending browsed picture, and the delete button stays off until a
    // row is chosen.
    FNewLogo = false;
    btnDelPic->setEnabled(false);
    QDialog::showEvent(event);
}

bool TCustomLogoManagerDlg::Deletable(int Row) const
{
    // Row must index LogoFileList. A file whose name starts with "Halvex" (case-sensitive), such
    // as the default picture that accept falls back to, is never deletable.
    return Row >= 0 && Row < LogoFileList.size() &&
           !QFileInfo(LogoFileList[Row]).fileName().startsWith(QLatin1String("Halvex"));
}

void TCustomLogoManagerDlg::ShowPreview(const QString &FileName)
{
    QImageReader reader(FileName);
    reader.setDecideFormatFromContent(true);
    imgLogo->setPixmap(QPixmap::fromImage(reader.read()));
}

void TCustomLogoManagerDlg::CurrentItemChanged()
{
    // Nothing is chosen while the dialog is not showing.
    if (!isVisible())
        return;
    const int row = lsLogo->currentRow();
    // After a reload the row is -1, and the preview and chosen file stay as they were.
    if (lsLogo->count() == 0 || row < 0 || row >= LogoFileList.size()) {
        btnDelPic->setEnabled(false);
        return;
    }
    FLogoFileName = LogoFileList[row];
    ShowPreview(FLogoFileName);
    // Choosing a row drops any browsed picture, so accept will not store it.
    FNewLogo = false;
    btnDelPic->setEnabled(Deletable(row));
}

void TCustomLogoManagerDlg::BrowsePicture()
{
    const QString file = opdLogo ? opdLogo(this) : QString();
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format(); // read before the picture: afterwards the reader is at the end
    const QImage picture = reader.read();
    if (picture.isNull()) {
        PresentMessage(TMessageKind::Warning, QStringLiteral("图片显示"),
                       QStringLiteral("所选文件不是可以识别的图片，请重新选择。"), mbsOK, this);
        return;
    }
    // Only what the list finds and reads again is stored, so it can be chosen and deleted later.
    const QString extension = StoredExtension(file, format);
    if (extension.isEmpty()) {
        PresentMessage(TMessageKind::Warning, QStringLiteral("图片显示"), UnstorableFormatText(), mbsOK,
                       this);
        return;
    }
    // Nothing is copied yet. The source path and extension are kept for accept, and FLogoFileName
    // still names the last chosen row.
    imgLogo->setPixmap(QPixmap::fromImage(picture));
    SaveExName = extension;
    FBrowsedFile = file;
    FNewLogo = true;
}

void TCustomLogoManagerDlg::DelPicture()
{
    const int row = lsLogo->currentRow();
    if (row < 0 || row >= LogoFileList.size())
        return;
    if (PresentMessage(TMessageKind::Question, QStringLiteral("图片显示"),
                       QStringLiteral("确定删除选定的图片吗？"), mbsYesNo, this) != mrYes) {
        // Focus goes back to the list because the menu's delete entry is enabled only while the
        // list has focus.
        lsLogo->setFocus();
        return;
    }
    const QString file = LogoFileList[row];
    const QString folder = CustomImageFolder();
    // Only a plain file of the custom-image folder goes, never what a link points to.
    if (!PlainFileInside(file, folder) || !QFile::remove(file))
        throw EHalvexError(QStringLiteral("无法删除 %1").arg(QFileInfo(file).fileName()));
    // After the rescan, FLogoFileName is cleared so accept falls back to the default unless
    // another picture is chosen. The preview shows the first remaining file without making it
    // current.
    LoadIcons(folder);
    FLogoFileName.clear();
    SaveExName.clear();
    FNewLogo = false;
    btnDelPic->setEnabled(false);
    if (LogoFileList.isEmpty())
        imgLogo->clear();
    else
        ShowPreview(LogoFileList.front());
}

void TCustomLogoManagerDlg::StoreNewLogo()
{
    const QString folder = CustomImageFolder();
    if (!QDir().mkpath(folder))
        throw EHalvexError(QStringLiteral("无法写入 %1").arg(folder));
    // The name is a fresh upper-case braced UUID plus the stored extension, such as "{…}.png". It
    // therefore never starts with "Halvex" and stays deletable.
    const QString file = folder + QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + SaveExName;
    CopyWhole(FBrowsedFile, file);
    FLogoFileName = file;
    // The folder has changed, so the next showing rescans it.
    FInit = false;
    SaveExName.clear();
}

void TCustomLogoManagerDlg::accept()
{
    try {
        // Only a browsed picture with a storable extension is copied. When nothing was chosen, the
        // default picture's path is reported. A std::exception from storing is logged and the
        // dialog still closes, with FLogoFileName empty.
        if (FNewLogo && !SaveExName.isEmpty())
            StoreNewLogo();
        if (FLogoFileName.isEmpty())
            FLogoFileName = CustomImageFolder() + QStringLiteral("Halvexdefault.JPG");
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("storing a new logo"), e);
        FLogoFileName.clear();
        SaveExName.clear();
    }
    FNewLogo = false;
    QDialog::accept();
}

void TCustomLogoManagerDlg::reject()
{
    // Cancelling leaves FLogoFileName empty, the same as a failed store in accept.
    FLogoFileName.clear();
    SaveExName.clear();
    QDialog::reject();
}
