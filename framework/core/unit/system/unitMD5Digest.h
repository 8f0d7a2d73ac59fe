#pragma once

#include "HalvexCoreExport.h"

#include <QString>

#include <cstddef>
#include <memory>

// MD5 over bytes given in pieces (a file read in blocks, a download hashed as it is written). A copy
// keeps the state so far, so a writer that drops bytes it took can go back to it. Hex() is the digest
// of the bytes so far as 32 upper-case hexadecimal digits (EncryptWithMD5's form); more may follow.
class HALVEX_CORE_EXPORT TMD5Digest
{
public:
    TMD5Digest();
    ~TMD5Digest();
    TMD5Digest(const TMD5Digest &Other);
    TMD5Digest &operator=(const TMD5Digest &Other);
    void Update(const char *Data, size_t Size);
    QString Hex() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
