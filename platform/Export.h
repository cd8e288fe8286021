// Marks what the shared stand-in libraries export; everything else in them
// stays inside.
#pragma once

#define PLATFORM_EXPORT __attribute__((visibility("default")))
