#pragma once

// What happens to an announced update before its package versions are recorded: the registry of
// update handlers passes the whole entity to every registered handler, in registration order and in
// one transaction of the local database (a savepoint when the caller has one open), so a failure of
// any handler leaves the catalogue as it was. The module handler writes the announced categories and
// modules into the local module catalogue.

#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdateType.h"

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

class THalvexCategory;
class THalvexModule;

class HALVEX_UPDATE_EXPORT THalvexUpdateHandler
{
public:
    virtual ~THalvexUpdateHandler();
    virtual void DoUpdtae(const UpdateEntity &Entity);
};

class HALVEX_UPDATE_EXPORT THalvexUpdateHandlerManager : public THalvexUpdateHandler
{
public:
    ~THalvexUpdateHandlerManager() override;
    // The manager owns Handler from now on; two handlers of one class make two entries.
    void RegisterHandler(std::unique_ptr<THalvexUpdateHandler> Handler);
    // Removes the first entry of Handler's class and hands its object back (nullptr when none).
    std::unique_ptr<THalvexUpdateHandler> UnRegisterHandler(const THalvexUpdateHandler &Handler);
    int HandlerCount() const { return int(FHandlers.size()); }
    // Every handler in turn, in one transaction; an exception rolls it back and passes on.
    void DoUpdtae(const UpdateEntity &Entity) override;

private:
    std::vector<std::pair<std::type_index, std::unique_ptr<THalvexUpdateHandler>>> FHandlers;
};

class HALVEX_UPDATE_EXPORT THalvexModuleUpdateHandler : public THalvexUpdateHandler
{
public:
    // Categories first, so that new modules find theirs. A database failure raises.
    void DoUpdtae(const UpdateEntity &Entity) override;
    void SaveCategories(const ArrayOfHalvexCategory &Categories);
    void SaveModules(const ArrayOfHalvexModule &Modules);
};

// The wire records copied onto catalogue objects; a null Target makes a new object.
HALVEX_UPDATE_EXPORT std::unique_ptr<THalvexCategory>
RemoteCategoryTypeToLocalType(const HalvexCategory &Category,
                              std::unique_ptr<THalvexCategory> Target = nullptr);
HALVEX_UPDATE_EXPORT std::unique_ptr<THalvexModule>
RemoteModuleTypeToLocalType(const HalvexModule &Module, std::unique_ptr<THalvexModule> Target = nullptr);

// Created by the update package's start with the module handler registered, freed by its end.
extern HALVEX_UPDATE_EXPORT THalvexUpdateHandlerManager *HalvexUpdateHandlerManager;
