#include "core/pyvalue.h"
