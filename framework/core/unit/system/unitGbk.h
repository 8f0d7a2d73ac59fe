#pragma once

#include "HalvexCoreExport.h"

#include <QByteArray>
#include <QString>

// The core's door to the GBK codec (platform/GbkCodec.h): the only place where text and
// GBK bytes change form. Decoding never fails a whole text (U+FFFD stands in for bytes that
// are not GBK); encoding writes "?" for characters GBK cannot hold.
HALVEX_CORE_EXPORT QByteArray GbkEncode(const QString &text);
HALVEX_CORE_EXPORT QString GbkDecode(const QByteArray &gbk);
// False when some bytes were not GBK; *out gets the lenient decoding all the same.
HALVEX_CORE_EXPORT bool GbkDecodeStrict(const QByteArray &gbk, QString *out);

// The longest head of text whose GBK form fits in maxBytes bytes; it never ends inside a
// character (a surrogate pair counts as one).
HALVEX_CORE_EXPORT QString GbkCut(const QString &text, int maxBytes);
