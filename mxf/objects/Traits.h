// Every traits class of the object model, for code that makes or names them
// (the standard traits registration, tests).
#pragma once

#include "mxf/objects/MDTraits.h"
#include "mxf/objects/TraitsArray.h"
#include "mxf/objects/TraitsCompound.h"
#include "mxf/objects/TraitsIdent.h"
#include "mxf/objects/TraitsNumeric.h"
