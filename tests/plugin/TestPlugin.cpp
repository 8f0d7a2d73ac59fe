// A plugin library for the tests: records every call (one name per line) in the file that
// HALVEX_TEST_PLUGIN_LOG names, so the record survives unloading. Built twice: in full, and
// without Inactive, GetVersion, Exec and Refresh (HALVEX_TEST_PLUGIN_MINIMAL).
// HALVEX_TEST_PLUGIN_NO_WINDOW makes Active return 0.

#include "framework/core/plugin/unitPluginAPI.h"

#include <QLabel>

#include <cstdio>
#include <cstdlib>
#include <string>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

THalvexGetEnvValue g_callback = nullptr;
std::string g_text; // what the last text export returned

void record(const char *call)
{
    if (const char *log = std::getenv("HALVEX_TEST_PLUGIN_LOG"))
        if (FILE *f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", call);
            std::fclose(f);
        }
}

const char *keep(std::string text)
{
    g_text = std::move(text);
    return g_text.c_str();
}

} // namespace

PLUGIN_EXPORT int32_t Init(THalvexPluginHandle, THalvexPluginHandle, THalvexGetEnvValue Callback)
{
    record("Init");
    g_callback = Callback;
    return 1;
}

PLUGIN_EXPORT int32_t Fini(THalvexPluginHandle)
{
    record("Fini");
    return 2;
}

PLUGIN_EXPORT const char *GetDescription()
{
    return keep("测试插件");
}

PLUGIN_EXPORT const char *GetVendor()
{
    return keep("Halvex tests");
}

PLUGIN_EXPORT THalvexPluginHandle Active(THalvexPluginHandle Parent)
{
    record("Active");
    if (std::getenv("HALVEX_TEST_PLUGIN_NO_WINDOW"))
        return 0;
    auto *parent = reinterpret_cast<QWidget *>(Parent);
    QLabel *label = parent ? parent->findChild<QLabel *>(QStringLiteral("testPluginWindow")) : nullptr;
    if (!label) {
        label = new QLabel(QStringLiteral("plugin"), parent);
        label->setObjectName(QStringLiteral("testPluginWindow"));
    }
    return reinterpret_cast<THalvexPluginHandle>(static_cast<QWidget *>(label));
}

#ifndef HALVEX_TEST_PLUGIN_MINIMAL
PLUGIN_EXPORT int32_t GetVersion()
{
    return 7;
}

// "env:<text>" asks the host to expand the text; anything else comes back as it went.
PLUGIN_EXPORT const char *Exec(const char *Cmd)
{
    record("Exec");
    const std::string cmd = Cmd ? Cmd : "";
    if (cmd.rfind("env:", 0) == 0 && g_callback)
        return keep(g_callback(cmd.c_str() + 4));
    return keep(cmd);
}

PLUGIN_EXPORT int32_t Inactive()
{
    record("Inactive");
    return 0;
}

PLUGIN_EXPORT int32_t Refresh()
{
    record("Refresh");
    return 3;
}
#endif
