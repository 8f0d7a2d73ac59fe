#pragma once

// The records in which the update service describes an update: package versions, modules,
// categories and package contents. Like the core's records, each class lists its published
// properties in one table (TRemotableClassInfo); the update package registers them at its start.
// A record owns the records in its arrays.

#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "update/HalvexUpdateExport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class HALVEX_UPDATE_EXPORT HalvexModule : public TRemotable
{
public:
    QString actionName;
    int actionType = 0;
    bool active = false;
    QString bizCategory, category, description, displayName, enableFilter, extProps;
    int formTypeId = 0;
    bool frameCanShare = false;
    QString frameClassName, group;
    int imageIndex = 0, index = 0, moduleId = 0;
    QString moduleName;
    int moduleType = 0, startupIndex = 0, toolBarIndex = 0;
    QString url;
    qint64 version = 0;
    QString visibleFilter, mainVersion;
    bool deleted = false;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_UPDATE_EXPORT HalvexCategory : public TRemotable
{
public:
    bool active = true; // a reply without it: the table's default (shown)
    int categoryId = 0;
    QString categoryName;
    int categoryType = 0;
    bool deleted = false;
    QString description, displayName, enableFilter;
    int imageIndex = 0, imageIndex2 = 0, index = 0, level = 0;
    QString menuCaption;
    int menuIndex = 0, menuLevel = 0;
    QString mainVersion, parentCategory;
    qint64 version = 0;
    QString visibleFilter;
    int desktopMenuIndex = 0;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_UPDATE_EXPORT PackageContentEntity : public TRemotable
{
public:
    QByteArray packageContent; // the package file
    QString packageMD5;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_UPDATE_EXPORT PackageVersion : public TRemotable
{
public:
    QString buildNo;
    QString compressMode;                // "ZIP", "RAR", else a plain file
    std::optional<QDateTime> createDate; // wire only
    bool deleted = false;                // the server withdraws this package name
    qint64 dependVersion = 0;
    std::optional<QDateTime> deployDate; // wire only
    QString displayName;
    int downloadMode = 0; // 0 content through the update service, 1 download from fileUrl
    QString fileMD5, fileName;
    qint64 fileSize = 0; // 1 marks a download that cannot be cancelled
    QString fileUrl, localPath, mainVersion;
    bool needRestart = false;
    QString packageName; // key of the local table
    QString packageType, shellCommand, sqlCommand, summary;
    bool updateOnly = false; // only update an existing local row
    qint64 version = 0;
    qint64 versionId = 0;
    QString versionNo;
    bool forceUpdate = false; // stored only by the loader (FORCE_UPDATE)
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

using ArrayOfHalvexModule = std::vector<std::unique_ptr<HalvexModule>>;
using ArrayOfHalvexCategory = std::vector<std::unique_ptr<HalvexCategory>>;
using ArrayOfPackageVersion = std::vector<std::unique_ptr<PackageVersion>>;

class HALVEX_UPDATE_EXPORT UpdateEntity : public ServiceEntity
{
public:
    ~UpdateEntity() override;
    ArrayOfHalvexCategory categoryVersions;
    QString description;
    qint64 currentVersion = 0; // the update version the server is at
    std::optional<QDateTime> lastUpdateDate;
    QString mainVersionName;
    ArrayOfHalvexModule moduleVersions;
    ArrayOfPackageVersion packageVersions;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

// Registers the classes and array types above (the update package's start) and removes them again.
HALVEX_UPDATE_EXPORT void RegisterHalvexUpdateTypes();
HALVEX_UPDATE_EXPORT void UnRegisterHalvexUpdateTypes();
