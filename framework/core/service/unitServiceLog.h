#pragma once

// Where the service units write their log records: the diagnostic log writer for the transport's
// records, the exception log for the logged forms of requests and replies.

#include <QByteArray>
#include <QString>

// A record of the diagnostic log writer: category "SYSTEM", level 10.
void ServiceLogRecord(const QString &Module, const QString &Method, const QString &Text);
// A line of the exception log.
void ServiceExceptionLog(const QString &Text);
