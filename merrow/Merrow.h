#pragma once

#include "merrow/MerrowExport.h"

// The sealing library's exports. Every argument is a zero-terminated byte string (a path or
// the tag); the result is 0 for success or a negative code (see Merrow.cpp), and TW_ZipFile's
// success is the unzip's positive count of the archive's entries.
MERROW_EXPORT int TW_ZipFile(const char *SealedFile, const char *DestFile, const char *KeyFile);
MERROW_EXPORT int TQ_ZipFile(const char *SourceFile, const char *DestFile, const char *KeyFile,
                             const char *Tag);
MERROW_EXPORT int TW_DatFile(const char *SealedFile, const char *DestFile, const char *KeyFile);
MERROW_EXPORT int TQ_DatFile(const char *SourceFile, const char *DestFile, const char *KeyFile,
                             const char *Tag);
