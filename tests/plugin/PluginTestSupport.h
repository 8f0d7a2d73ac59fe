#pragma once
// Shared pieces of the plugin, package and dynamic-module tests.

#include "framework/core/unit/config/unitDeployment.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace halvex::test {

// The folder of the test libraries, with its trailing "/".
inline QString testLibDir()
{
    return QStringLiteral(HALVEX_TEST_LIB_DIR);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies a test library into <root>/bin/ under a name.
inline void installLibrary(const TestDatabase &db, const QString &library, const QString &binName)
{
    QFile::remove(db.rootPath() + "bin/" + binName);
    QFile::copy(testLibDir() + library, db.rootPath() + "bin/" + binName);
}

// The deployment of the test database with a [PackageCheck] section (empty: none).
inline void setPackageCheck(const QMap<QString, QByteArray> &check)
{
    THalvexDeployment d = TestDatabase::deployment();
    d.PackageCheck = check;
    SetHalvexDeployment(d);
}

inline QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace halvex::test
