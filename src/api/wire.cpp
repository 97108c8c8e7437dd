#include "api/wire.h"
