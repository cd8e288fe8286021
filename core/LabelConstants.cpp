// The one definition of every named label constant.
#define VEVIDO_LABEL_DEFINITIONS
#include "core/LabelConstants.h"
