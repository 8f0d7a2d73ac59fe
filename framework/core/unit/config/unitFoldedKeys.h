#pragma once

// Configuration keys read eight UTF-16 characters at a time, with ASCII letter case folded: the
// store's cache hashes a key once (FoldedKeyHash) and compares keys on every read, inline.

#include <QStringView>
#include <cstring>

namespace halvex::config_detail::folded {

// The cache's keys are read eight UTF-16 characters at a time (SSE2 or NEON lanes): the cache is
// probed by every configuration read. The lanes are signed, so a character from 0x8000 on sorts below
// every ASCII letter.
using TCharRun = qint16 __attribute__((vector_size(16)));
constexpr qsizetype kRunLength = 8;
constexpr qint16 kCaseBit = 0x20; // 'a' - 'A'

inline TCharRun runAt(const char16_t *at)
{
    TCharRun x;
    std::memcpy(&x, at, sizeof x);
    return x;
}

inline bool isZero(TCharRun x)
{
    quint64 halves[2];
    std::memcpy(halves, &x, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// Calls f with each run of a text of size characters: a text shorter than a run as one run padded with
// zeros, else runs of eight, the last being the last eight characters (overlapping the one before), so
// nothing is read past the end.
template <class F> void forEachRun(const char16_t *text, qsizetype size, F f)
{
    if (size < kRunLength) {
        TCharRun x{};
        std::memcpy(&x, text, size_t(size) * sizeof(char16_t));
        f(x, 0);
        return;
    }
    for (qsizetype i = 0; i < size - kRunLength; i += kRunLength)
        f(runAt(text + i), i);
    f(runAt(text + size - kRunLength), size - kRunLength);
}

} // namespace halvex::config_detail::folded

namespace halvex::config_detail {

// Equal when the keys differ only in the case bit, and only where that bit makes a letter of the other
// case; no branch per run.
inline bool FoldedKeysEqual(QStringView a, QStringView b) noexcept
{
    const qsizetype size = a.size();
    if (size != b.size())
        return false;
    const char16_t *other = b.utf16();
    folded::TCharRun differ{};
    folded::TCharRun notLetters{};
    folded::forEachRun(a.utf16(), size, [&](folded::TCharRun x, qsizetype at) {
        // The other key's run at the same place (a short key is padded alike).
        folded::TCharRun y{};
        if (size < folded::kRunLength)
            std::memcpy(&y, other, size_t(size) * sizeof(char16_t));
        else
            y = folded::runAt(other + at);
        const folded::TCharRun d = x ^ y;
        const folded::TCharRun lower = x | folded::kCaseBit;
        differ |= d;
        notLetters |= d & ~((lower >= qint16(u'a')) & (lower <= qint16(u'z')));
    });
    return folded::isZero((differ & ~folded::kCaseBit) | notLetters);
}

} // namespace halvex::config_detail
