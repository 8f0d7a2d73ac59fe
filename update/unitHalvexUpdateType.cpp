/*
 * Builds the property tables that let the update service's records be read from and written to the
 * wire, and registers them with the remotable type registry. Each StaticClassInfo builds its table
 * once, in a function-local static, and afterwards returns that same object, so registration and
 * removal refer to one instance. Two array types wrap the module and package-version tables for
 * the arrays inside UpdateEntity. RegisterHalvexUpdateTypes adds everything, and
 * UnRegisterHalvexUpdateTypes removes it in the reverse order.
 */
#include "update/unitHalvexUpdateType.h"

#include "framework/core/unit/config/unitDeployment.h"

using namespace halvex::remotable;

const TRemotableClassInfo &HalvexModule::StaticClassInfo()
{
    using C = HalvexModule;
    // Each entry pairs a wire name with a member pointer, and the helper follows the member's
    // type: textProperty for QString, intProperty for int, int64Property for qint64, boolProperty
    // for bool. The second argument names TRemotable's table as the base class table.
    static const TRemotableClassInfo info = makeClass<C>("HalvexModule", &TRemotable::StaticClassInfo(),
                                                         {textProperty("actionName", &C::actionName),
                                                          intProperty("actionType", &C::actionType),
                                                          boolProperty("active", &C::active),
                                                          textProperty("bizCategory", &C::bizCategory),
                                                          textProperty("category", &C::category),
                                                          textProperty("description", &C::description),
                                                          textProperty("displayName", &C::displayName),
                                                          textProperty("enableFilter", &C::enableFilter),
                                                          textProperty("extProps", &C::extProps),
                                                          intProperty("formTypeId", &C::formTypeId),
                                                          boolProperty("frameCanShare", &C::frameCanShare),
                                                          textProperty("frameClassName", &C::frameClassName),
                                                          textProperty("group", &C::group),
                                                          intProperty("imageIndex", &C::imageIndex),
                                                          intProperty("index", &C::index),
                                                          intProperty("moduleId", &C::moduleId),
                                                          textProperty("moduleName", &C::moduleName),
                                                          intProperty("moduleType", &C::moduleType),
                                                          intProperty("startupIndex", &C::startupIndex),
                                                          intProperty("toolBarIndex", &C::toolBarIndex),
                                                          textProperty("url", &C::url),
                                                          int64Property("version", &C::version),
                                                          textProperty("visibleFilter", &C::visibleFilter),
                                                          textProperty("mainVersion", &C::mainVersion),
                                                          boolProperty("deleted", &C::deleted)});
    return info;
}

const TRemotableClassInfo &HalvexCategory::StaticClassInfo()
{
    using C = HalvexCategory;
    // The quoted names are what the wire uses. Renaming a member leaves its wire name unchanged,
    // but changing a string changes which reply field fills that member.
    static const TRemotableClassInfo info =
        makeClass<C>("HalvexCategory", &TRemotable::StaticClassInfo(),
                     {boolProperty("active", &C::active),
                      intProperty("categoryId", &C::categoryId),
                      textProperty("categoryName", &C::categoryName),
                      intProperty("categoryType", &C::categoryType),
                      boolProperty("deleted", &C::deleted),
                      textProperty("description", &C::description),
                      textProperty("displayName", &C::displayName),
                      textProperty("enableFilter", &C::enableFilter),
                      intProperty("imageIndex", &C::imageIndex),
                      intProperty("imageIndex2", &C::imageIndex2),
                      intProperty("index", &C::index),
                      intProperty("level", &C::level),
                      textProperty("menuCaption", &C::menuCaption),
                      intProperty("menuIndex", &C::menuIndex),
                      intProperty("menuLevel", &C::menuLevel),
                      textProperty("mainVersion", &C::mainVersion),
                      textProperty("parentCategory", &C::parentCategory),
                      int64Property("version", &C::version),
                      textProperty("visibleFilter", &C::visibleFilter),
                      intProperty("desktopMenuIndex", &C::desktopMenuIndex)});
    return info;
}

const TRemotableClassInfo &PackageContentEntity::StaticClassInfo()
{
    using C = PackageContentEntity;
    // The package file goes through bytesProperty as raw bytes, with its MD5 beside it as text.
    static const TRemotableClassInfo info = makeClass<C>(
        "PackageContentEntity", &TRemotable::StaticClassInfo(),
        {bytesProperty("packageContent", &C::packageContent), textProperty("packageMD5", &C::packageMD5)});
    return info;
}

const TRemotableClassInfo &PackageVersion::StaticClassInfo()
{
    using C = PackageVersion;
    // dateProperty serves the optional QDateTime members createDate and deployDate. The 64-bit
    // members dependVersion, fileSize, version and versionId go through int64Property so they are
    // not narrowed to int.
    static const TRemotableClassInfo info = makeClass<C>("PackageVersion", &TRemotable::StaticClassInfo(),
                                                         {textProperty("buildNo", &C::buildNo),
                                                          textProperty("compressMode", &C::compressMode),
                                                          dateProperty("createDate", &C::createDate),
                                                          boolProperty("deleted", &C::deleted),
                                                          int64Property("dependVersion", &C::dependVersion),
                                                          dateProperty("deployDate", &C::deployDate),
                                                          textProperty("displayName", &C::displayName),
                                                          intProperty("downloadMode", &C::downloadMode),
                                                          textProperty("fileMD5", &C::fileMD5),
                                                          textProperty("fileName", &C::fileName),
                                                          int64Property("fileSize", &C::fileSize),
                                                          textProperty("fileUrl", &C::fileUrl),
                                                          textProperty("localPath", &C::localPath),
                                                          textProperty("mainVersion", &C::mainVersion),
                                                          boolProperty("needRestart", &C::needRestart),
                                                          textProperty("packageName", &C::packageName),
                                                          textProperty("packageType", &C::packageType),
                                                          textProperty("shellCommand", &C::shellCommand),
                                                          textProperty("sqlCommand", &C::sqlCommand),
                                                          textProperty("summary", &C::summary),
                                                          boolProperty("updateOnly", &C::updateOnly),
                                                          int64Property("version", &C::version),
                                                          int64Property("versionId", &C::versionId),
                                                          textProperty("versionNo", &C::versionNo),
                                                          boolProperty("forceUpdate", &C::forceUpdate)});
    return info;
}

// Clearing each vector frees every record it owns before implicit member destruction runs. That
// destruction would otherwise follow reverse declaration order: packages, then modules, then
// categories.
UpdateEntity::~UpdateEntity()
{
    // Categories first, then package versions, then modules.
    categoryVersions.clear();
    packageVersions.clear();
    moduleVersions.clear();
}

const TRemotableClassInfo &UpdateEntity::StaticClassInfo()
{
    using C = UpdateEntity;
    // UpdateEntity derives from ServiceEntity, so its table names ServiceEntity's table as the
    // base instead of TRemotable's. Each array property carries the wire type name of its array;
    // the module and package names match the array types built below.
    static const TRemotableClassInfo info = makeClass<C>(
        "UpdateEntity", &ServiceEntity::StaticClassInfo(),
        {arrayProperty("categoryVersions", &C::categoryVersions, "ArrayOfHalvexCategory"),
         textProperty("description", &C::description), int64Property("currentVersion", &C::currentVersion),
         dateProperty("lastUpdateDate", &C::lastUpdateDate),
         textProperty("mainVersionName", &C::mainVersionName),
         arrayProperty("moduleVersions", &C::moduleVersions, "ArrayOf_tns1_HalvexModule"),
         arrayProperty("packageVersions", &C::packageVersions, "ArrayOf_tns2_PackageVersion")});
    return info;
}

namespace {

// Builds a HalvexDeployment on every call and returns its ArrayNamespaceSupport text. The array
// types are given this function's address, so the setting is read whenever they call it rather
// than fixed when they are built.
QString supportArrayNamespace()
{
    return HalvexDeployment().ArrayNamespaceSupport;
}

const TRemotableArrayTypeInfo &moduleArray()
{
    // Built once on first use, like the class tables. Calling HalvexModule::StaticClassInfo here
    // builds that table first if no one has asked for it yet.
    static const TRemotableArrayTypeInfo info{QStringLiteral("ArrayOf_tns1_HalvexModule"),
                                              &HalvexModule::StaticClassInfo(), &supportArrayNamespace};
    return info;
}

const TRemotableArrayTypeInfo &packageVersionArray()
{
    // Same pattern for package versions; the element table pointer comes from
    // PackageVersion::StaticClassInfo.
    static const TRemotableArrayTypeInfo info{QStringLiteral("ArrayOf_tns2_PackageVersion"),
                                              &PackageVersion::StaticClassInfo(), &supportArrayNamespace};
    return info;
}

} // namespace

// Each class is registered before the array type that points at its table, and UpdateEntity comes
// last, after every class its arrays hold.
void RegisterHalvexUpdateTypes()
{
    RegisterRemotableClass(HalvexModule::StaticClassInfo());
    RegisterRemotableArrayType(moduleArray());
    RegisterRemotableClass(HalvexCategory::StaticClassInfo());
    RegisterRemotableClass(PackageContentEntity::StaticClassInfo());
    RegisterRemotableClass(PackageVersion::StaticClassInfo());
    RegisterRemotableArrayType(packageVersionArray());
    RegisterRemotableClass(UpdateEntity::StaticClassInfo());
}

// Runs exactly the reverse of RegisterHalvexUpdateTypes: UpdateEntity goes first, and each array
// type goes before its element class.
void UnRegisterHalvexUpdateTypes()
{
    UnRegisterRemotableClass(UpdateEntity::StaticClassInfo());
    UnRegisterRemotableArrayType(packageVersionArray());
    UnRegisterRemotableClass(PackageVersion::StaticClassInfo());
    UnRegisterRemotableClass(PackageContentEntity::StaticClassInfo());
    UnRegisterRemotableClass(HalvexCategory::StaticClassInfo());
    UnRegisterRemotableArrayType(moduleArray());
    UnRegisterRemotableClass(HalvexModule::StaticClassInfo());
}
