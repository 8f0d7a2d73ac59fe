#pragma once

// What both halves of the package downloader share: the digest taken beside a transfer and the
// failure a transport error becomes. Internal to update/unitHalvexPackageDownloader*.cpp.

#include "framework/core/unit/system/unitMD5Digest.h"

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class EHttpError;
struct TDownloadFailure;

namespace halvex::download {

// A downloaded file that carries the MD5 of its bytes, taken while they were written: the digest
// check reads the file again only when it does not match.
class THashedContent
{
public:
    virtual ~THashedContent() = default;
    QString MD5;
};

// The MD5 of a download, computed on a thread of its own while the next bytes arrive, so hashing
// costs no time on the wire. A ranged download hands over each range it takes; a plain one streams
// its bytes in blocks. Blocks are hashed in the order they are taken. Only a few wait at a time: a
// slow CPU holds the download back instead of filling memory.
class TQueuedDigest
{
public:
    explicit TQueuedDigest(size_t RangeBytes) : FRangeBytes(RangeBytes), FThread([this] { run(); })
    {
        FRange.reserve(FRangeBytes);
    }

    ~TQueuedDigest()
    {
        {
            std::scoped_lock lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }

    TQueuedDigest(const TQueuedDigest &) = delete;
    TQueuedDigest &operator=(const TQueuedDigest &) = delete;

    // The bytes of the range being received. An answer longer than a range is not kept: it is hashed
    // from the file if it is taken.
    void Add(const char *Data, size_t Size)
    {
        if (FRange.size() + Size > FRangeBytes) {
            FTooLong = true;
            FRange.clear();
        }
        if (!FTooLong)
            FRange.insert(FRange.end(), Data, Data + Size);
    }

    bool RangeTooLong() const { return FTooLong; }

    // Bytes of a plain download: each full block is queued for hashing.
    void Stream(const char *Data, size_t Size)
    {
        while (Size > 0) {
            const size_t part = std::min(Size, FRangeBytes - FRange.size());
            FRange.insert(FRange.end(), Data, Data + part);
            Data += part;
            Size -= part;
            if (FRange.size() == FRangeBytes)
                Take();
        }
    }

    // The range received is part of the file: it is queued for hashing and a new one starts.
    void Take()
    {
        std::vector<char> next;
        {
            std::unique_lock lock(FLock);
            FChanged.wait(lock, [this] { return FQueue.size() < kWaiting; });
            FQueue.push_back(std::move(FRange));
            if (!FSpare.empty()) {
                next = std::move(FSpare.back());
                FSpare.pop_back();
            }
        }
        FChanged.notify_all();
        FRange = std::move(next);
        FRange.clear();
        FRange.reserve(FRangeBytes);
        FTooLong = false;
    }

    // The range received is not part of the file.
    void Drop()
    {
        FRange.clear();
        FTooLong = false;
    }

    // The digest of every byte streamed.
    QString StreamedHex()
    {
        if (!FRange.empty())
            Take();
        return Settled().Hex();
    }

    // Every range taken hashed; the digest may then be read or changed on this thread until the next
    // Take().
    TMD5Digest &Settled()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FQueue.empty() && !FHashing; });
        return FDigest;
    }

private:
    static constexpr size_t kWaiting = 4;

    void run()
    {
        std::unique_lock lock(FLock);
        for (;;) {
            FChanged.wait(lock, [this] { return FStop || !FQueue.empty(); });
            if (FStop)
                return;
            std::vector<char> range = std::move(FQueue.front());
            FQueue.pop_front();
            FHashing = true;
            lock.unlock();
            FChanged.notify_all();
            FDigest.Update(range.data(), range.size());
            lock.lock();
            FHashing = false;
            FSpare.push_back(std::move(range));
            FChanged.notify_all();
        }
    }

    const size_t FRangeBytes;
    std::vector<char> FRange;
    bool FTooLong = false;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::vector<char>> FQueue;
    std::vector<std::vector<char>> FSpare;
    bool FHashing = false;
    bool FStop = false;
    TMD5Digest FDigest;
    std::thread FThread;
};

TDownloadFailure failureOf(const EHttpError &E);
TDownloadFailure statusFailure(int Status);

} // namespace halvex::download
