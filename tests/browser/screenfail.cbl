       identification division.
       program-id. screenfail.
      * A program that fails after its first screen: the CALL of a
      * program that is not there is a run-time error, and the run
      * ends with status 1. It waits a second first, so that keys
      * typed after the Enter are still held by the page as it fails.
       data division.
       working-storage section.
       01 name-in pic x(10).
       screen section.
       01 name-scr.
           05 blank screen.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 7 pic x(10) using name-in.
       procedure division.
           accept name-scr
           call 'C$SLEEP' using 1
           call 'NOSUCHPGM'
           stop run.
