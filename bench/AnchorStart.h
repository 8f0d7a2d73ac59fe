#pragma once

// What both yardsticks of the start-up benchmark do before Qt, as a plain program would: the usage, the
// upper vector state cleared as the main program clears it (so that key derivation pays no
// state-transition penalty), and the keyed database opened, the key tried by the first read.
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace halvex::bench::anchor {

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) inline void zeroUpperVectorState()
{
    _mm256_zeroupper();
}
#endif

// -1 to go on; else the exit code: 0 when help was asked for, 2 for a wrong call (usage on stderr).
inline int checkArguments(int argc, char **argv, int wanted, const char *usage)
{
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (argc == wanted)
        return -1;
    std::fprintf(help ? stdout : stderr, "usage: %s %s\n", argv[0], usage);
    return help ? 0 : 2;
}

// Clears the vector state (static initialisers of the Qt libraries already ran at load time) and opens
// the keyed database; null, said on stderr, when it cannot.
inline sqlite3 *openKeyed(const char *file, const char *passphrase)
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx"))
        zeroUpperVectorState();
#endif
    sqlite3 *db = nullptr;
    const bool opened =
        sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_key_v2(db, "main", passphrase, int(std::strlen(passphrase))) == SQLITE_OK &&
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (opened)
        return db;
    std::fprintf(stderr, "cannot open %s\n", file);
    sqlite3_close(db);
    return nullptr;
}

} // namespace halvex::bench::anchor
