/*
 * Helpers for changing global configuration: SetGlobalConfig stores a value and reloads so the
 * typed keys see it, and StartServiceServer starts a fake server keyed with the test deployment's
 * service key and stores its address under the given key.
 */
#include "support/ConfigFixture.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "support/TestDatabase.h"

namespace halvex::test {

void SetGlobalConfig(const THalvexConfigKeyName &Key, const QString &Value)
{
    HalvexSystemConfig->SetGlobalValue(Key, Value);
    HalvexSystemConfig->LoadGlobalConfig();
}

std::unique_ptr<FakePlatformServer> StartServiceServer(THalvexCheckedKey AddressKey,
                                                       FakeServerOptions Options)
{
    Options.serviceKey = TestDatabase::deployment().ServiceKey.toStdString();
    auto server = std::make_unique<FakePlatformServer>(Options);
    SetGlobalConfig(AddressKey, QString::fromStdString(server->baseUrl()));
    return server;
}

} // namespace halvex::test
