       identification division.
       program-id. termerasedisplay.
      * A form, then a text written at line 16 column 5 that erases
      * from there to the end of the screen, and one that erases to
      * the end of its line only.
       data division.
       working-storage section.
       01 nm pic x(10) value 'Ann'.
       01 ok pic x value space.
       screen section.
       01 form-scr.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 8 pic x(10) using nm.
           05 line 3 col 1 value 'Date: 2026-01-02'.
           05 line 16 col 1 value 'Line sixteen stays on the left'.
           05 line 18 col 1 value 'F2 ends, Enter goes on'.
           05 line 19 col 1 value 'Line nineteen stays on the left'.
       procedure division.
           display form-scr.
           accept form-scr.
           display 'Saved.' at 1605 with erase eos.
           display 'Kept' at 0305 with erase eol.
           accept ok at 2001.
           stop run.
