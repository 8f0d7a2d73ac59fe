#pragma once

#include "framework/core/unit/config/unitHalvexSystemKeys.h"
#include "support/FakePlatformServer.h"

#include <QString>
#include <memory>

namespace halvex::test {

// Stores a global configuration value and reloads the typed keys, as a setting changed in the running
// program is seen. Needs the core package and an open TestDatabase.
void SetGlobalConfig(const THalvexConfigKeyName &Key, const QString &Value);

// A fake platform server that speaks with the test deployment's service key, its address stored as the
// service address AddressKey names (the typed keys reloaded).
std::unique_ptr<FakePlatformServer> StartServiceServer(THalvexCheckedKey AddressKey,
                                                       FakeServerOptions Options = {});

} // namespace halvex::test
