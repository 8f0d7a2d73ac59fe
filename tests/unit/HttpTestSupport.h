#pragma once

#include "framework/core/unit/net/unitHttpClient.h"

#include <gtest/gtest.h>

namespace halvex::test {

// The kind of the EHttpError that the request raises; a failure of the test when it succeeds.
inline THttpErrorKind kindOfFailure(HttpClient &client, const HttpRequest &request)
{
    try {
        client.Perform(request);
    } catch (const EHttpError &e) {
        return e.Kind();
    }
    ADD_FAILURE() << "request succeeded";
    return THttpErrorKind::Status;
}

} // namespace halvex::test
