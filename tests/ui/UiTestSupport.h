#pragma once

// The widget-test routines live in the shared test support.
#include "support/WidgetTestSupport.h"
