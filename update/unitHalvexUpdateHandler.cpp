/*
 * Passes an announced update entity to every registered handler inside one local database
 * transaction, and writes the entity's categories and modules into the module catalogue. The
 * manager keeps a vector of pairs, each holding a handler's dynamic class and the handler it owns:
 * registering appends a pair, and unregistering removes the first pair of a matching class. The
 * manager's DoUpdtae needs HalvexDM and opens a THalvexTransaction. It then calls each handler in
 * turn and commits only if none of them threw. For each record, the module handler deletes it,
 * overwrites the stored row of that name or adds a new one, using the converters at the end of the
 * file.
 */
#include "update/unitHalvexUpdateHandler.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"

#include <algorithm>

THalvexUpdateHandlerManager *HalvexUpdateHandlerManager = nullptr;

THalvexUpdateHandler::~THalvexUpdateHandler() = default;

// The base does nothing, so a handler that does not override it does nothing when the manager
// calls it.
void THalvexUpdateHandler::DoUpdtae(const UpdateEntity &) {}

THalvexUpdateHandlerManager::~THalvexUpdateHandlerManager() = default;

void THalvexUpdateHandlerManager::RegisterHandler(std::unique_ptr<THalvexUpdateHandler> Handler)
{
    if (!Handler)
        return;
    // typeid of the dereferenced polymorphic object gives its dynamic class, so a
    // THalvexModuleUpdateHandler passed as a base pointer is keyed as THalvexModuleUpdateHandler.
    const std::type_index type(typeid(*Handler));
    FHandlers.emplace_back(type, std::move(Handler));
}

std::unique_ptr<THalvexUpdateHandler>
THalvexUpdateHandlerManager::UnRegisterHandler(const THalvexUpdateHandler &Handler)
{
    const std::type_index type(typeid(Handler));
    // The match is by class, not by address: any object of a registered class, even one never
    // registered itself, removes that class's first entry.
    auto it = std::find_if(FHandlers.begin(), FHandlers.end(),
                           [&](const auto &entry) { return entry.first == type; });
    if (it == FHandlers.end())
        return nullptr;
    // Ownership is moved out before erase, because erasing destroys the entry's unique_ptr and
    // with it the handler.
    std::unique_ptr<THalvexUpdateHandler> removed = std::move(it->second);
    FHandlers.erase(it);
    return removed;
}

void THalvexUpdateHandlerManager::DoUpdtae(const UpdateEntity &Entity)
{
    // This is checked before the transaction opens, so without the database no handler runs at
    // all.
    if (!HalvexDM)
        throw EDatabaseError(QStringLiteral("database not open"));
    // One transaction spans all handlers; the Commit below is reached only when no handler threw.
    THalvexTransaction transaction(*HalvexDM);
    for (const auto &entry : FHandlers)
        entry.second->DoUpdtae(Entity);
    transaction.Commit();
}

void THalvexModuleUpdateHandler::DoUpdtae(const UpdateEntity &Entity)
{
    // An entity with both lists empty makes no catalogue call.
    if (!Entity.categoryVersions.empty())
        SaveCategories(Entity.categoryVersions);
    if (!Entity.moduleVersions.empty())
        SaveModules(Entity.moduleVersions);
}

namespace {

// The catalogue's delete routines answer false instead of raising; here a failure must end the
// whole update, so it raises.
void checked(bool done, const QString &what)
{
    // Raising leaves the manager's transaction uncommitted, so a failed delete stops the whole
    // update rather than being skipped.
    if (!done)
        throw EDatabaseError(QStringLiteral("无法删除：") + what);
}

} // namespace

void THalvexModuleUpdateHandler::SaveCategories(const ArrayOfHalvexCategory &Categories)
{
    for (const auto &category : Categories) {
        // Null entries in the reply are skipped without error.
        if (!category)
            continue;
        // For a deleted record only its name is used, and a failed delete raises with that name.
        if (category->deleted) {
            checked(HalvexModuleHelper->DeleteCategory(category->categoryName), category->categoryName);
        } else if (std::unique_ptr<THalvexCategory> stored =
                       HalvexModuleHelper->ReadCategoryByName(category->categoryName)) {
            // The stored object is overwritten in place, so any field the converter does not copy
            // (its active flag, for one) keeps its stored value.
            stored = RemoteCategoryTypeToLocalType(*category, std::move(stored));
            HalvexModuleHelper->UpdateCategory(stored.get());
        } else {
            // A new row takes the reply's active (the table's default when the reply has none); an
            // existing row keeps its own.
            std::unique_ptr<THalvexCategory> fresh = RemoteCategoryTypeToLocalType(*category);
            fresh->SetActive(category->active);
            std::unique_ptr<THalvexCategory> added(
                HalvexModuleHelper->AddNewCategory(std::move(fresh), true));
        }
    }
}

void THalvexModuleUpdateHandler::SaveModules(const ArrayOfHalvexModule &Modules)
{
    for (const auto &module : Modules) {
        if (!module)
            continue;
        if (module->deleted) {
            checked(HalvexModuleHelper->DeleteModule(module->moduleName), module->moduleName);
        } else if (std::unique_ptr<THalvexModule> stored =
                       HalvexModuleHelper->ReadModuleByName(module->moduleName)) {
            // Unlike the category converter, the module converter sets active, so an updated
            // module takes the reply's active.
            stored = RemoteModuleTypeToLocalType(*module, std::move(stored));
            HalvexModuleHelper->UpdateModule(stored.get());
        } else {
            std::unique_ptr<THalvexModule> added(
                HalvexModuleHelper->AddNewModule(RemoteModuleTypeToLocalType(*module), true));
        }
    }
}

std::unique_ptr<THalvexCategory> RemoteCategoryTypeToLocalType(const HalvexCategory &Category,
                                                               std::unique_ptr<THalvexCategory> Target)
{
    // A null Target starts from a default-constructed object, so any field not copied below keeps
    // THalvexCategory's default.
    if (!Target)
        Target = std::make_unique<THalvexCategory>();
    THalvexCategory &t = *Target;
    t.Category = Category.categoryName;
    t.CatType = Category.categoryType;
    t.Level = Category.level;
    t.Index = Category.index;
    t.Parent = Category.parentCategory;
    t.DisplayName = Category.displayName;
    t.Description = Category.description;
    t.ImageIndex = Category.imageIndex;
    t.ImageIndex2 = Category.imageIndex2;
    t.MenuIndex = Category.menuIndex;
    t.MenuLevel = Category.menuLevel;
    t.MenuCaption = Category.menuCaption;
    t.VisibleFilter = Category.visibleFilter;
    t.EnabledFilter = Category.enableFilter;
    t.Version = Category.version;
    // When called from SaveCategories this is false, because deleted records go to DeleteCategory
    // instead.
    t.deleted = Category.deleted;
    t.DesktopMenuIndex = Category.desktopMenuIndex;
    return Target;
}

std::unique_ptr<THalvexModule> RemoteModuleTypeToLocalType(const HalvexModule &Module,
                                                           std::unique_ptr<THalvexModule> Target)
{
    if (!Target)
        Target = std::make_unique<THalvexModule>();
    THalvexModule &t = *Target;
    t.ModuleName = Module.moduleName;
    t.Category = Module.category;
    t.SetDisplayName(Module.displayName);
    t.Description = Module.description;
    t.Index = Module.index;
    t.ImageIndex = Module.imageIndex;
    t.URL = Module.url;
    t.StartupIndex = Module.startupIndex;
    t.ModuleType = Module.moduleType;
    t.ExtProps = Module.extProps;
    t.BizCategory = Module.bizCategory;
    t.FormTypeID = Module.formTypeId;
    t.ToolBarIndex = Module.toolBarIndex;
    t.VisibleFilter = Module.visibleFilter;
    t.EnabledFilter = Module.enableFilter;
    t.ActionType = Module.actionType;
    t.FrameClassName = Module.frameClassName;
    t.FrameCanShare = Module.frameCanShare;
    t.Group = Module.group;
    t.Version = Module.version;
    t.SetActive(Module.active);
    // When called from SaveModules this is false, because deleted records go to DeleteModule
    // instead.
    t.deleted = Module.deleted;
    return Target;
}
