#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QString>
#include <map>

class THalvexAccountEditorFrame;

// Finds the editor frame of an account type: the code table "HALVEX.ACCOUNTEDITOR.CLASS" maps the
// type (its number as text) to a registered class name.
class HALVEX_MAIN_EXPORT TAccountEditorFactory
{
public:
    // A new editor frame without owner; nullptr when the type has no row, its class is not
    // registered or is no editor frame, or making it failed (logged).
    static THalvexAccountEditorFrame *GetAccountEditor(const QString &AccountType);
    // Code -> description of "HALVEX.ACCOUNT.TYPE".
    static std::map<QString, QString> GetAccountTypes();
};
