#include "trees_fixture.h"
