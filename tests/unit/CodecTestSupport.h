#pragma once

#include "framework/core/unit/app/unitHalvexApplication.h"

#include <QApplication>
#include <QString>
#include <filesystem>

namespace codec_test {

// The one application object of the codec tests (widgets and message boxes need it). It is never
// destroyed: tearing it down among the exit-time destructors of Qt's own statics crashes.
inline QApplication &app()
{
    static int argc = 1;
    static char name[] = "test_unit_codec";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = new THalvexApplication(argc, argv);
    return *instance;
}

inline QString q(const std::filesystem::path &p)
{
    return QString::fromStdString(p.string());
}

} // namespace codec_test
