// A child program for the kill test: stages the files of a source folder and places them into a
// target folder under the install lock, as the engine does, and kills itself with SIGKILL before
// the given step of the install (-1: never). It signs its journal with the key of the root's
// deployment settings, as the engine does.
//
//   halvex_staged_install_child <update folder> <source folder> <target folder> <step>

#include "framework/core/unit/config/unitDeployment.h"
#include "update/unitHalvexStagedInstall.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (argc != 5) {
        std::fprintf(help ? stdout : stderr, "usage: %s <update> <source> <target> <step>\n", argv[0]);
        return help ? 0 : 2;
    }
    const QString source = QDir(QFile::decodeName(argv[2])).absolutePath() + '/';
    const int stopAt = std::atoi(argv[4]);
    LoadHalvexDeployment(
        HalvexDeploymentPath(QFileInfo(QDir(QFile::decodeName(argv[1])).absolutePath()).path()));
    const THalvexInstallLock held(QFile::decodeName(argv[1]), true);
    if (!held.Held())
        return 4;
    THalvexStagedInstall install(QFile::decodeName(argv[1]));
    install.OnStep = [stopAt](int step) {
        if (step == stopAt)
            std::raise(SIGKILL);
    };
    const QString staging = install.NewStagingFolder();
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = staging + file.mid(source.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            return 3;
    }
    install.Place(staging, QFile::decodeName(argv[3]));
    return 0;
}
