#pragma once

#include "HalvexCoreExport.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// Deployment settings: the values that client and servers must share and that the code never
// holds itself (table passwords, service and log keys, namespaces, ...). They live in the INI
// file <root>/data/halvex.deploy, section [Deployment], mode 0600; the environment variable
// HALVEX_DEPLOYMENT_FILE names another file.
//
// Load the file once at start-up, before any other thread runs (LoadHalvexDeployment); after
// that HalvexDeployment() is read-only and safe from every thread.
struct HALVEX_CORE_EXPORT THalvexDeployment
{
    QString TablePassword1; // the two table passwords; the database key is both joined in order
    QString TablePassword2;
    QString ServiceKey; // DES key of the service payload, 8 characters
    QString LogKey;     // DES key of the diagnostic log, 8 digits
    QString CoreServiceNamespace;
    QString SupportServiceNamespace;
    QString ArrayNamespaceData;
    QString ArrayNamespaceSupport;
    QString ArrayNamespaceSecurity;
    QString PlaceholderPassword;
    QString TrustedCaFile;        // optional: extra CA bundle for TLS (empty: none)
    QByteArray LegacyPasswordKey; // 8 raw bytes (the file holds 16 hex digits)
    QByteArray FileCipherKey;     // 8 raw bytes (the file holds 16 hex digits)
    // Optional section [PackageCheck]: the SHA-256 (32 raw bytes; the file holds 64 hex digits)
    // of each package or plugin library that may be downloaded and loaded, keyed by its file
    // name in <root>/bin/ ("libx.so"). Empty: nothing downloaded is loaded.
    QMap<QString, QByteArray> PackageCheck;

    // The key of the local database: TablePassword1 then TablePassword2, as UTF-8 bytes.
    QByteArray DatabaseKey() const;
    // The key that signs the update installer's journal: derived from the database key under its own
    // label, so every deployment file has it and the database key itself never signs anything.
    QByteArray InstallJournalKey() const;
};

// The loaded settings. Throws EHalvexError when nothing was loaded.
HALVEX_CORE_EXPORT const THalvexDeployment &HalvexDeployment();

// Whether settings are loaded (no throw).
HALVEX_CORE_EXPORT bool HalvexDeploymentLoaded();

// Reads the file and replaces the loaded settings. Throws EHalvexError naming the file and the
// key when the file is missing or unreadable, a key is missing or empty, or a value has the wrong
// form; nothing is replaced then. A file that group or others may read is loaded with a warning.
HALVEX_CORE_EXPORT void LoadHalvexDeployment(const QString &path);

// The settings file of a root ("/opt/halvex/" -> "/opt/halvex/data/halvex.deploy"), or the file
// that HALVEX_DEPLOYMENT_FILE names when it is set.
HALVEX_CORE_EXPORT QString HalvexDeploymentPath(const QString &rootPath);

// Replaces the loaded settings (tests, tools).
HALVEX_CORE_EXPORT void SetHalvexDeployment(const THalvexDeployment &deployment);

// Writes settings as a deployment file with mode 0600 (tools, tests; the key file of a new root).
// Throws EHalvexError when the file cannot be written.
HALVEX_CORE_EXPORT void SaveHalvexDeployment(const THalvexDeployment &deployment, const QString &path);

// Settings with fresh random values of the right forms (a new local root, tests).
HALVEX_CORE_EXPORT THalvexDeployment RandomHalvexDeployment();
