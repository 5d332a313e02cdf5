// The host's live-object counter, once the host hands it over with
// OmAppPokeObjectCounter; until then nothing is counted.
#pragma once

class IOmObjectCounter;

void OmMfSetObjectCounter(IOmObjectCounter* counter);
void OmMfCountCreate(const char* className);
void OmMfCountDestroy(const char* className);
