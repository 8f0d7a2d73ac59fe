#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

// Base of every data module of the core. Data modules hold the SQL of their tables; each
// operation runs its statements on the connection of HalvexDM while it holds the database lock
// (unitDatabaseConnection.h), through the two helpers below.
class HALVEX_CORE_EXPORT TCustomDM
{
public:
    TCustomDM();
    virtual ~TCustomDM();
    TCustomDM(const TCustomDM &) = delete;
    TCustomDM &operator=(const TCustomDM &) = delete;

    // Whether the local database has a table of that name (names compare without case); false
    // when the database is not open.
    bool ExistsTable(const QString &TableName) const;

protected:
    // Runs a select with positional parameters (types derived from the values) and returns its
    // rows, buffered and positioned on the first. Throws EDatabaseError; too few parameter
    // values is an error.
    std::unique_ptr<THalvexDataSet> SelectRows(const QString &sql, const QVariantList &params = {}) const;
    // The same select read in one forward pass (THalvexDataSet::ReadForward), for results too large
    // to buffer; the lock is held while read runs.
    void ReadRows(const QString &sql, const QVariantList &params,
                  const std::function<void(THalvexDataSet &)> &read) const;
    // Runs SQL (one or more statements) and returns the rows the writing statements changed.
    int ExecuteRows(const QString &sql, const QVariantList &params = {}) const;
};

// Created by the core package's start-up, freed by its end.
extern HALVEX_CORE_EXPORT TCustomDM *CustomDM;
