#pragma once

#include <QApplication>
#include <QString>
#include <filesystem>

namespace codec_test {

// The one application object of the codec tests (widgets and message boxes need it).
inline QApplication &app()
{
    static int argc = 1;
    static char name[] = "codec_tests";
    static char *argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

inline QString q(const std::filesystem::path &p)
{
    return QString::fromStdString(p.string());
}

} // namespace codec_test
