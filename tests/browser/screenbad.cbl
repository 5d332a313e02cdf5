       identification division.
       program-id. screenbad.
      * What a screen cannot show as it asks: colours out of range, a
      * field longer than its line and a field past column 80. The
      * page shows them cut at the screen's edge, in its own colours.
       data division.
       working-storage section.
       01 odd-fg pic 99 value 12.
       01 odd-bg pic 99 value 99.
       01 long-in pic x(20) value 'long'.
       01 far-in pic x(3) value 'far'.
       01 text-in pic x(4) value spaces.
       screen section.
       01 bad-scr.
           05 blank screen.
           05 line 1 col 1 value 'Odd colours'
               foreground-color odd-fg background-color odd-bg.
           05 line 2 col 1 value 'Text:'.
           05 line 2 col 7 pic x(4) using text-in.
           05 line 3 col 70 pic x(20) using long-in.
           05 line 4 col 85 pic x(3) using far-in.
       procedure division.
           display bad-scr
           accept bad-scr
           stop run.
