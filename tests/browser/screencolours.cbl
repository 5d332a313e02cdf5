       identification division.
       program-id. screencolours.
      * Every colour and video attribute of a screen entry, of a whole
      * screen and of DISPLAY ... WITH, as the terminal shows them.
       data division.
       working-storage section.
       01 answer pic x value space.
       01 fg-var pic 9 value 4.
       screen section.
       01 colour-scr foreground-color 7 background-color 1 blank screen.
           05 line 1 col 1 value 'Colours on blue'.
           05 line 2 col 1 value 'K0' foreground-color 0
               background-color 7.
           05 col 4 value 'B1' foreground-color 1 background-color 7.
           05 col 7 value 'G2' foreground-color 2.
           05 col 10 value 'C3' foreground-color 3.
           05 col 13 value 'R4' foreground-color 4.
           05 col 16 value 'M5' foreground-color 5.
           05 col 19 value 'Y6' foreground-color 6.
           05 col 22 value 'W7' foreground-color 7.
           05 line 3 col 1 value 'K0' foreground-color 0 highlight
               background-color 7.
           05 col 4 value 'B1' foreground-color 1 highlight.
           05 col 7 value 'G2' foreground-color 2 highlight.
           05 col 10 value 'C3' foreground-color 3 highlight.
           05 col 13 value 'R4' foreground-color 4 highlight.
           05 col 16 value 'M5' foreground-color 5 highlight.
           05 col 19 value 'Y6' foreground-color 6 highlight.
           05 col 22 value 'W7' foreground-color 7 highlight.
           05 line 4 col 1 value 'b0' background-color 0.
           05 col 4 value 'b2' background-color 2.
           05 col 7 value 'b3' background-color 3.
           05 col 10 value 'b4' background-color 4.
           05 col 13 value 'b5' background-color 5.
           05 col 16 value 'b6' background-color 6.
           05 col 19 value 'b7' background-color 7 foreground-color 0.
           05 line 5 col 1 value 'Reverse' reverse-video.
           05 col 10 value 'Underline' underline.
           05 col 21 value 'Blink' blink.
           05 col 28 value 'Bright' highlight.
           05 line 6 col 1 value 'Error: black on red'
               foreground-color 0 background-color 4.
           05 line 8 col 1 value 'Answer:'.
           05 col 9 pic x using answer reverse-video.
       procedure division.
           display colour-scr
           display 'With' at 1001 with foreground-color 6
               background-color 0 highlight
           display 'Under' at 1006 with underline
           display 'Rev' at 1012 with reverse-video
           display 'Var' at 1016 with foreground-color fg-var
           accept colour-scr
           stop run.
