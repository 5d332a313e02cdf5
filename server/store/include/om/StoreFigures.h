// The session store's figures: parked sessions written, claimed (taken back
// by a server to resume them), the store's calls that failed (a park not
// written, a claim not answered, a stored session that cannot be read) and
// parked sessions expired. Counted here, where each happens; read by the
// server's figures (Stats, SNMP, /metrics).
#pragma once

#include <cstdint>

enum class TOmStoreFigure { Writes, Claims, Failures, Expiries };

void OmCountStore(TOmStoreFigure figure);
uint64_t OmStoreFigureValue(TOmStoreFigure figure);
