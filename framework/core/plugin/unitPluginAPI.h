#pragma once

// The interface between the host and a plugin library (a shared library in <root>/bin/ that draws
// its own widget inside a module's page). Plain C, so a plugin needs nothing of the core.
//
// - Handles are pointer-sized. The main-window handle and the parent given to Active are QWidget
//   pointers (0 when there is none); the application handle is 0 (there is no application
//   window). The plugin's widget is made a child of that parent, and Active returns its address. The host
//   only compares the returned value with the parent's children: it never follows an address it cannot find
//   there.
// - Texts are zero-terminated UTF-8. A text a plugin returns stays valid until its next call
//   from the host, which copies it at once and frees nothing; the host callback's result stays
//   valid until the next callback call on the same thread, and the plugin frees nothing either.
// - Calls come on the host's main thread only. Exports that are missing are not called.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t THalvexPluginHandle;

// Host callback "GetEnvValue": the text with the configuration macros expanded ("<GC:key>", the
// root path macro, ...).
typedef const char *(*THalvexGetEnvValue)(const char *Name);

typedef int32_t (*THalvexPluginInit)(THalvexPluginHandle AppHandle, THalvexPluginHandle MainFormHandle,
                                     THalvexGetEnvValue Callback);
typedef int32_t (*THalvexPluginFini)(THalvexPluginHandle ParentHandle);
typedef int32_t (*THalvexPluginGetVersion)(void);
typedef const char *(*THalvexPluginGetText)(void); // GetDescription, GetVendor
typedef const char *(*THalvexPluginExec)(const char *Cmd);
typedef THalvexPluginHandle (*THalvexPluginActive)(THalvexPluginHandle Parent);
typedef int32_t (*THalvexPluginInactive)(void);
typedef int32_t (*THalvexPluginRefresh)(void);

#ifdef __cplusplus
}
#endif

// The export names, looked up exactly.
#define HALVEX_PLUGIN_INIT "Init"
#define HALVEX_PLUGIN_FINI "Fini"
#define HALVEX_PLUGIN_GETVERSION "GetVersion"
#define HALVEX_PLUGIN_GETDESCRIPTION "GetDescription"
#define HALVEX_PLUGIN_GETVENDOR "GetVendor"
#define HALVEX_PLUGIN_EXEC "Exec"
#define HALVEX_PLUGIN_ACTIVE "Active"
#define HALVEX_PLUGIN_INACTIVE "Inactive"
#define HALVEX_PLUGIN_REFRESH "Refresh"
