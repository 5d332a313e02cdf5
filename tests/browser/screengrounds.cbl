       identification division.
       program-id. screengrounds.
      * Grounds as the terminal draws them: BLANK SCREEN, ERASE EOS,
      * BLANK LINE and ERASE EOL with their colours, of screen entries
      * and of DISPLAY ... WITH; plain text, colour 7 and HIGHLIGHT.
       data division.
       working-storage section.
       01 answer pic x value space.
       screen section.
       01 ground-scr.
           05 blank screen foreground-color 0 background-color 7.
           05 line 2 col 3 value 'Plain'.
           05 line 3 col 3 value 'Colour 7' foreground-color 7.
           05 line 4 col 3 value 'Highlight' highlight.
           05 line 6 col 10 value 'Red below' foreground-color 7
               background-color 4 erase eos.
           05 line 8 col 1 blank line background-color 2.
           05 line 8 col 5 value 'Green line'.
           05 line 10 col 20 value 'Blue to the end' background-color 1
               erase eol.
           05 line 12 col 1 value 'Answer:'.
           05 col 9 pic x using answer.
       procedure division.
           accept ground-scr
           display 'Blue screen' at 0305 with blank screen
               background-color 1
           display 'Green from here' at 0510 with erase eol
               background-color 2 foreground-color 0
           display 'Cyan below' at 0910 with erase eos
               background-color 3
           display 'Magenta line' at 1210 with blank line
               background-color 5
           accept answer at 2001
           stop run.
