       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMERASEVARIANTS.
      * The ways cobc takes to blank the screen or a part of it from a
      * DISPLAY, each after the same lines of text: a SPACE erases from
      * its place (line 1, column 1 by default) to the end of the screen
      * whatever ERASE says, a LOW-VALUE writes nothing, BLANK SCREEN of
      * a screen's DISPLAY blanks nothing; ERASE SCREEN and ERASE LINE
      * at a place erase from there to the end of the screen and of the
      * line.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 X PIC X(3).
       01 N PIC 99.
       SCREEN SECTION.
       01 S1.
          03 LINE 3 COL 5 VALUE "S1".
       PROCEDURE DIVISION.
       MAIN-PARA.
           PERFORM FILL
           DISPLAY SPACE ERASE SCREEN
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY SPACE ERASE EOS
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY SPACE ERASE EOL
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY SPACE BLANK SCREEN
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY SPACE WITH BLANK SCREEN
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY SPACE AT 0101 ERASE SCREEN
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY "X" AT 0505 WITH BLANK SCREEN
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY SPACE UPON CRT WITH BLANK SCREEN
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY S1 WITH BLANK SCREEN
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY ERASE
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY SPACE AT 0505 ERASE EOL
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY SPACES AT 0606
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY "A" AT 0303 SPACE AT 0707 UPON CRT
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY LOW-VALUE AT 0404
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY "B" AT 0505 ERASE SCREEN
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY "C" AT 0505 ERASE LINE
           ACCEPT X AT 2001
           PERFORM FILL
           DISPLAY "D" AT 0505 WITH BLANK LINE
           ACCEPT X AT 2001
           STOP RUN.
       FILL.
           PERFORM VARYING N FROM 1 BY 1 UNTIL N > 8
               DISPLAY "ABCDEFGHIJKLMNOPQRST" AT LINE N COL 1
           END-PERFORM.
