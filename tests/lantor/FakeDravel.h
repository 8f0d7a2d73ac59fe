#pragma once

#include "platform/automation/ComTypes.h"

#include <cstddef>

// The fake outside invoicing server: a server library registered under "Dravel.SBInvoice"
// and "Dravel.TRepSegment" that offers every member name of the two invoice interfaces (and
// ConnectKP with its one text argument), answers property reads from a fixture table and
// from what was written, logs every call, and fails named members on request. Tests reach
// its control functions through dlsym on the same library file.
//
// A log line: "<ProgID> get <Member>", "<ProgID> put <Member>(<argument>)" or
// "<ProgID> call <Member>(<argument>, ...)", each argument its type and value: I2 3, I4 7,
// R8 2.5, DATE 45000.5, BSTR "text", EMPTY.
extern "C" {
using FakeDravelResetFunction = void (*)();
using FakeDravelSetValueFunction = void (*)(const char *progId, const char *member,
                                            const halvex::automation::VARIANT *value);
using FakeDravelFailFunction = void (*)(const char *progId, const char *member, const char *message);
using FakeDravelLogSizeFunction = size_t (*)();
using FakeDravelLogLineFunction = const char *(*)(size_t index);
using FakeDravelLiveObjectsFunction = int (*)();
}
