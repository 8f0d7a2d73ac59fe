#pragma once

#include "HalvexCoreExport.h"

#include <QByteArray>

// unitDes: the system's own DES (ECB, NUL padding) with string forms: raw bytes, hexadecimal and
// MIME Base64. Texts are byte strings; keys are cut or NUL-filled to 8 bytes. Replies of the
// service are opened with DecryptStrBase64. Not interchangeable with OSDesEncode (count block).

// Raises EHalvexError "Error: the last char is NULL char." for a non-empty Text ending in NUL,
// which could not be told apart from padding.
HALVEX_CORE_EXPORT QByteArray EncryStr(const QByteArray &Text, const QByteArray &Key);
// Deciphers the whole blocks of Text (a short tail is ignored) and drops trailing NUL bytes.
HALVEX_CORE_EXPORT QByteArray DecryStr(const QByteArray &Text, const QByteArray &Key);
// EncryStr as lower-case hexadecimal.
HALVEX_CORE_EXPORT QByteArray EncryStrHex(const QByteArray &Text, const QByteArray &Key);
// Hex pairs of either case (an odd last digit is a byte of its own), then DecryStr. Raises
// EHalvexError "Error: not a Hex String" for any other character.
HALVEX_CORE_EXPORT QByteArray DecryStrHex(const QByteArray &Text, const QByteArray &Key);
// EncryStr in MIME Base64 (CR LF after 76 characters), trimmed of blanks and control characters.
HALVEX_CORE_EXPORT QByteArray EncryptStrBase64(const QByteArray &Text, const QByteArray &Key);
// Tolerant MIME Base64 decoding, DecryStr, then the plain text trimmed of blanks and control
// characters at both ends.
HALVEX_CORE_EXPORT QByteArray DecryptStrBase64(const QByteArray &Text, const QByteArray &Key);
