       identification division.
       program-id. termwide.
      * A text and a field longer than the rest of their line go on at
      * column 1 of the next one; the field takes its whole length, and
      * what is typed into it stays in its place after the ACCEPT.
       data division.
       working-storage section.
       01 note-in pic x(100) value 'first'.
       01 ok pic x value space.
       screen section.
       01 wide-scr.
           05 line 3 col 50 value 'Note:'.
           05 line 3 col 60 pic x(100) using note-in.
           05 line 6 col 1 value 'After'.
       procedure division.
           display 'A text that runs past the end of its line goes on'
               at 0140
           accept wide-scr
           display note-in at 1001
           accept ok at 2001
           stop run.
