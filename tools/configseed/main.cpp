// Prints the SystemConfig rows that db/seed.sql delivers, made from the key table: a global row
// (user 0) for every key and a row of user 1, the template of new users, for every per-user key.
// The configuration tests fail when the seed and the table disagree; paste this output between
// the seed's SystemConfig markers after changing the table.
#include "framework/core/unit/config/unitHalvexSystemKeys.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string quoted(const char *text)
{
    std::string out = "'";
    for (const char *p = text; *p; ++p) {
        out += *p;
        if (*p == '\'')
            out += '\'';
    }
    return out + "'";
}

void printRow(int user, const THalvexConfigRowDef &row)
{
    const std::string key = row.Key;
    const size_t dot = key.find('.');
    std::printf("INSERT INTO SystemConfig (UserID, Category, Name, Label, Description, DefaultValue, Value, "
                "Internal) VALUES (%d, %s, %s, %s, '', %s, '', %d);\n",
                user, quoted(key.substr(0, dot).c_str()).c_str(), quoted(key.substr(dot + 1).c_str()).c_str(),
                quoted(row.Label ? row.Label : key.substr(dot + 1).c_str()).c_str(),
                quoted(row.Default).c_str(), row.Internal ? 1 : 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(
            help ? stdout : stderr,
            "usage: halvex_configseed\n  prints the seed's SystemConfig rows made from the configuration "
            "key table\n");
        return help ? 0 : 2;
    }
    for (const THalvexConfigRowDef &row : HalvexConfigRowDefs())
        printRow(0, row);
    for (const THalvexConfigRowDef &row : HalvexConfigRowDefs())
        if (row.PerUser)
            printRow(1, row);
    return 0;
}
