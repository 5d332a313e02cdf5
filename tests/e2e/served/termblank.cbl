       identification division.
       program-id. termblank.
      * Positioned texts, then a screen with BLANK SCREEN: the texts
      * go, also when the screen is displayed again.
       data division.
       working-storage section.
       01 a pic x value space.
       01 nm pic x(10) value spaces.
       screen section.
       01 clear-scr.
           05 blank screen.
           05 line 3 col 1 value 'CLEAN'.
           05 line 4 col 1 pic x(10) using nm.
       procedure division.
           display 'Old text' at 1001.
           display 'Old line' at 1101.
           accept a at 1201.
           display clear-scr.
           accept clear-scr.
           display 'Later text' at 1301.
           display clear-scr.
           accept clear-scr.
           stop run.
