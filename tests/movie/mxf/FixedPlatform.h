// Fixed identifiers and time for byte-exact tests (FixedPlatform.cpp).
#pragma once

// The next GUID made is the first of the fixed sequence again, however many
// were made before (loading the dictionary makes some).
void RestartFixedGuids();
