       identification division.
       program-id. termerase.
      * A form with texts on lines 2, 3 and 18, then a confirmation
      * screen that erases from line 16 to the end of the screen: the
      * form's lines above it stay, line 18 goes.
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
       01 confirm-scr.
           02 line 16 column 10 erase eos.
           02 line 20 column 1 value 'Save? Y/N'.
           02 line 20 column 11 pic x using ok.
       procedure division.
           display form-scr.
           accept form-scr.
           display confirm-scr.
           accept confirm-scr.
           stop run.
