// Everything a host needs of the application framework, in one include.
#pragma once

#include "om/Semaphore.h"
