#pragma once

#include <QString>
#include <QtGlobal>

// One printer's data in the order of the Windows level-2 printer record, as the print service gives it.
// The device mode and the security descriptor are not carried. Fields the print service has no word
// for stay empty or 0.
struct THalvexPrinterInfo
{
    QString ServerName; // the print server's host when it is not this machine
    QString PrinterName;
    QString ShareName; // the queue's name when the queue is shared
    QString PortName;  // the device URI
    QString DriverName;
    QString Comment;
    QString Location;
    QString SepFile, PrintProcessor, Datatype, Parameters;
    quint32 Attributes = 0; // kPrinterAttribute*
    quint32 Priority = 0, DefaultPriority = 0, StartTime = 0, UntilTime = 0;
    quint32 Status = 0; // kPrinterStatus* bits (the codes GetPrinterPortName names)
    quint32 Jobs = 0;
};

// The Windows printer attribute and status bits the record uses.
inline constexpr quint32 kPrinterAttributeDefault = 0x4, kPrinterAttributeShared = 0x8,
                         kPrinterAttributeNetwork = 0x10, kPrinterAttributeLocal = 0x40;
inline constexpr quint32 kPrinterStatusPaused = 0x1, kPrinterStatusError = 0x2, kPrinterStatusPaperJam = 0x8,
                         kPrinterStatusPaperOut = 0x10, kPrinterStatusOffline = 0x80,
                         kPrinterStatusPrinting = 0x400, kPrinterStatusNoToner = 0x40000,
                         kPrinterStatusDoorOpen = 0x400000;
