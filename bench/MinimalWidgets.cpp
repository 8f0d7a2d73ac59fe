// The yardstick of the start-up benchmark: a Qt Widgets program that opens a keyed SQLCipher database
// (the same key derivation as the main program's), shows one window and ends at the first turn of its
// loop. As a plain program would, it opens the database before it makes the application object, and
// with the upper vector state cleared as the main program clears it, so that its key derivation pays
// no state-transition penalty. Usage: bench_minimal_widgets <database file> <passphrase>
#include "AnchorStart.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char **argv)
{
    namespace anchor = halvex::bench::anchor;
    if (const int ended = anchor::checkArguments(argc, argv, 3, "<database file> <passphrase>"); ended >= 0)
        return ended;
    sqlite3 *db = anchor::openKeyed(argv[1], argv[2]);
    if (!db)
        return 1;
    QApplication app(argc, argv);
    QWidget window;
    window.resize(300, 600);
    window.show();
    QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    const int rc = app.exec();
    sqlite3_close(db);
    return rc;
}
