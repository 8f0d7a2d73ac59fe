// The second yardstick of the start-up benchmark: a login window as a careful engineer would write it by
// hand. It opens a keyed SQLCipher database as the minimal program does, then shows a window with the
// root's login background picture, two labels, two line edits and two buttons, and ends at the first turn
// of its loop after the show. Usage: bench_login_window <database file> <passphrase> <background picture>
#include "AnchorStart.h"

#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    namespace anchor = halvex::bench::anchor;
    if (const int ended =
            anchor::checkArguments(argc, argv, 4, "<database file> <passphrase> <background picture>");
        ended >= 0)
        return ended;
    sqlite3 *db = anchor::openKeyed(argv[1], argv[2]);
    if (!db)
        return 1;
    QApplication app(argc, argv);
    // A PNG read as one: guessing the format would load every image plug-in.
    QImageReader reader(QString::fromLocal8Bit(argv[3]), "png");
    reader.setAutoDetectImageFormat(false);
    const QPixmap background = QPixmap::fromImage(reader.read());
    if (background.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        sqlite3_close(db);
        return 1;
    }
    QWidget window;
    window.setFixedSize(background.size());
    auto *picture = new QLabel(&window);
    picture->setPixmap(background);
    picture->setGeometry(0, 0, background.width(), background.height());
    auto *userLabel = new QLabel(QStringLiteral("用户名"), &window);
    auto *user = new QLineEdit(&window);
    auto *passwordLabel = new QLabel(QStringLiteral("密码"), &window);
    auto *password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    auto *login = new QPushButton(QStringLiteral("登录"), &window);
    auto *cancel = new QPushButton(QStringLiteral("取消"), &window);
    const int left = background.width() / 4, top = background.height() / 3;
    userLabel->setGeometry(left, top, 60, 24);
    user->setGeometry(left + 64, top, 160, 24);
    passwordLabel->setGeometry(left, top + 32, 60, 24);
    password->setGeometry(left + 64, top + 32, 160, 24);
    login->setGeometry(left + 64, top + 68, 76, 28);
    cancel->setGeometry(left + 148, top + 68, 76, 28);
    QObject::connect(cancel, &QPushButton::clicked, &window, &QWidget::close);
    window.show();
    user->setFocus();
    QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    const int rc = app.exec();
    sqlite3_close(db);
    return rc;
}
