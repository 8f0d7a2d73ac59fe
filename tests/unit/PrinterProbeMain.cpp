// A child program of the printer tests, copied into a laid-out root's bin/ so that it runs on that
// root's core: prints the default printer on the first line and the ports, one a line, after it; when
// the ports cannot be listed, "error: " and the message on the second line, and exit code 1.
#include "framework/core/unit/system/unitSystem.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: %s\nPrints the default printer and the print service's ports, one a line.\n",
                    argv[0]);
        return 0;
    }
    std::printf("%s\n", GetDefaultPrinterName().toUtf8().constData());
    try {
        for (const QString &port : GetWinPortNames())
            std::printf("%s\n", port.toUtf8().constData());
    } catch (const std::exception &e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    return 0;
}
