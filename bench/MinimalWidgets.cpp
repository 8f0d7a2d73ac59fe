// The yardstick of the start-up benchmark: a Qt Widgets program that opens a keyed SQLCipher database
// (the same key derivation as the main program's), shows one window and ends at the first turn of its
// loop. As a plain program would, it opens the database before it makes the application object, and
// with the upper vector state cleared as the main program clears it, so that its key derivation pays
// no state-transition penalty. Usage: bench_minimal_widgets <database file> <passphrase>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {
__attribute__((target("avx"))) void zeroUpperVectorState()
{
    _mm256_zeroupper();
}
} // namespace
#endif

int main(int argc, char **argv)
{
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (argc != 3) {
        std::fprintf(help ? stdout : stderr, "usage: %s <database file> <passphrase>\n", argv[0]);
        return help ? 0 : 2;
    }
#if defined(__x86_64__) || defined(__i386__)
    // Static initialisers of the Qt libraries already ran at load time.
    if (__builtin_cpu_supports("avx"))
        zeroUpperVectorState();
#endif
    sqlite3 *db = nullptr;
    // The key is only tried by the first read, as in the main program.
    const bool opened =
        sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_key_v2(db, "main", argv[2], int(std::strlen(argv[2]))) == SQLITE_OK &&
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!opened) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        sqlite3_close(db);
        return 1;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.resize(300, 600);
    window.show();
    QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    const int rc = app.exec();
    sqlite3_close(db);
    return rc;
}
