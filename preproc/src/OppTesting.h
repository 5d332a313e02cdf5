// Test-only: the preprocessor's process-wide state (the current front end,
// the character count, the control and screen value numbers) put back to
// what a fresh process has, so that a test or fuzz input replays on its own.
// Nothing of the library's own calls these.
#pragma once

namespace opp {

void ResetCharacterCountForTesting();
void ResetControlSequenceForTesting();
void ResetValueCountForTesting();
// All of the above, and no current front end.
void ResetProcessStateForTesting();

}  // namespace opp
