// Test helper: opens the database file named by argv[1] with the key of the deployment file
// argv[2], begins a write transaction, inserts a row, prints "locked" and waits until its standard
// input closes; then rolls back and ends.
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (argc != 3) {
        std::fprintf(help ? stdout : stderr, "usage: %s <database file> <deployment file>\n", argv[0]);
        return help ? 0 : 2;
    }
    try {
        LoadHalvexDeployment(QString::fromLocal8Bit(argv[2]));
        halvex::db::Connection connection(QString::fromLocal8Bit(argv[1]), HalvexDeployment().DatabaseKey());
        connection.ExecuteDirect(QStringLiteral("BEGIN IMMEDIATE"));
        connection.ExecuteScript(QStringLiteral("INSERT INTO CodeTable (Name, Code) VALUES ('HOLDER', '1')"));
        std::cout << "locked" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        connection.ExecuteDirect(QStringLiteral("ROLLBACK"));
    } catch (const std::exception &e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
