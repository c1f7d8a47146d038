#include "core/fs.h"
