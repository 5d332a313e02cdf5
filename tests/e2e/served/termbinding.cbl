       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMBINDING.
      * ON EXCEPTION, NOT ON EXCEPTION and END-ACCEPT belong to the
      * statement cobc gives them to, whatever stands in the branches:
      * each form shows on its line which branch ran, first ended by
      * Enter (from column 1), then by F2 (from column 41). What a
      * branch shows stands where its ACCEPT is, which cobc's build
      * keeps there.
       ENVIRONMENT DIVISION.
       CONFIGURATION SECTION.
       SPECIAL-NAMES.
           CRT STATUS IS WS-KEY.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 WS-KEY PIC 9(4).
       01 X PIC X(3).
       01 C PIC 99 VALUE 1.
       01 N PIC 9 VALUE 0.
       01 I PIC 9.
       01 MSG PIC X(16).
       SCREEN SECTION.
       01 S1.
          03 LINE 1 COL 1 VALUE "BINDING".
       01 SF.
          03 LINE 24 COL 1 VALUE "FIELD:".
          03 LINE 24 COL 8 PIC X(3) USING X.
       PROCEDURE DIVISION.
       MAIN-PARA.
           DISPLAY S1
           PERFORM FORMS
           MOVE 41 TO C
           PERFORM FORMS
           DISPLAY "DONE" AT 2301
           STOP RUN.
       FORMS.
      * END-DISPLAY ends the DISPLAY in the branch: NOT ON EXCEPTION
      * is the ACCEPT's.
           ACCEPT SF
               ON EXCEPTION
                   DISPLAY "A EXCEPTION    " AT 0101
                   END-DISPLAY
               NOT ON EXCEPTION
                   DISPLAY "A NOT EXCEPTION" AT 0101
           END-ACCEPT
      * An IF with ELSE and END-IF in the branch.
           ACCEPT X AT LINE 3 COL C
               ON EXCEPTION
                   IF WS-KEY = 1002
                       DISPLAY "B F2" AT LINE 3 COL C
                   ELSE
                       DISPLAY "B OTHER" AT LINE 3 COL C
                   END-IF
               NOT ON EXCEPTION
                   DISPLAY "B NOT EXCEPTION" AT LINE 3 COL C
           END-ACCEPT
      * An IF without END-IF: NOT ON EXCEPTION ends it.
           MOVE SPACES TO MSG
           ACCEPT X AT LINE 4 COL C
               ON EXCEPTION
                   IF WS-KEY NOT = 0
                       MOVE "C EXCEPTION" TO MSG
               NOT ON EXCEPTION
                   MOVE "C NOT EXCEPTION" TO MSG
           END-ACCEPT
           DISPLAY MSG AT LINE 4 COL C
      * EVALUATE in both branches.
           ACCEPT X AT LINE 5 COL C
               ON EXCEPTION
                   EVALUATE WS-KEY
                       WHEN 1002
                           DISPLAY "D F2" AT LINE 5 COL C
                       WHEN OTHER
                           DISPLAY "D OTHER" AT LINE 5 COL C
                   END-EVALUATE
               NOT ON EXCEPTION
                   EVALUATE TRUE
                       WHEN X = SPACES
                           DISPLAY "D NOT EXCEPTION" AT LINE 5 COL C
                   END-EVALUATE
           END-ACCEPT
      * Inline PERFORMs; NOT ON EXCEPTION after the DISPLAY in the
      * branch is that DISPLAY's.
           ACCEPT X AT LINE 6 COL C
               ON EXCEPTION
                   PERFORM 3 TIMES
                       ADD 1 TO N
                   END-PERFORM
                   DISPLAY "E EXCEPTION" AT LINE 6 COL C
               NOT ON EXCEPTION
                   PERFORM VARYING I FROM 1 BY 1 UNTIL I > 2
                       DISPLAY "E NOT EXCEPTION" AT LINE 6 COL C
                   END-PERFORM
           END-ACCEPT
           DISPLAY N AT LINE 6 COL C.
      * A period ends the sentence inside an IF in the branch.
           ACCEPT X AT LINE 7 COL C
               ON EXCEPTION
                   IF WS-KEY = 1002
                       DISPLAY "F EXCEPTION" AT LINE 7 COL C.
           DISPLAY "F AFTER" AT LINE 8 COL C
      * A period after the NOT ON EXCEPTION branch's END-DISPLAY.
           ACCEPT X AT LINE 9 COL C
               ON EXCEPTION
                   MOVE "G EXCEPTION" TO MSG
               NOT ON EXCEPTION
                   DISPLAY "G NOT EXCEPTION" AT LINE 9 COL C
                   END-DISPLAY.
           IF WS-KEY NOT = 0
               DISPLAY MSG AT LINE 9 COL C
           END-IF
      * An ACCEPT with its own phrases in the ON EXCEPTION branch.
           ACCEPT X AT LINE 10 COL C
               ON EXCEPTION
                   ACCEPT X AT LINE 10 COL C
                       ON EXCEPTION
                           DISPLAY "H INNER EXCEPTION" AT LINE 10 COL C
                           END-DISPLAY
                       NOT ON EXCEPTION
                           DISPLAY "H INNER NOT" AT LINE 10 COL C
                   END-ACCEPT
               NOT ON EXCEPTION
                   DISPLAY "H OUTER NOT" AT LINE 10 COL C
           END-ACCEPT
      * MOVE and ADD, which take no EXCEPTION phrase, and ADD's own
      * phrase in the branches.
           MOVE SPACES TO MSG
           ACCEPT X AT LINE 12 COL C
               ON EXCEPTION
                   MOVE "J EXCEPTION" TO MSG
                   ADD 1 TO N
               NOT ON EXCEPTION
                   ADD 1 TO N
                       NOT ON SIZE ERROR
                           MOVE "J NOT EXCEPTION" TO MSG
           END-ACCEPT
           DISPLAY MSG AT LINE 12 COL C
      * NOT ON EXCEPTION after a screen's DISPLAY is that DISPLAY's;
      * after END-DISPLAY it is the ACCEPT's.
           ACCEPT X AT LINE 13 COL C
               ON EXCEPTION
                   DISPLAY "K EXCEPTION" AT LINE 13 COL C
                   END-DISPLAY
                   DISPLAY S1
               NOT ON EXCEPTION
                   DISPLAY S1 END-DISPLAY
                   DISPLAY "K NOT EXCEPTION" AT LINE 13 COL C
           END-ACCEPT
      * Nested EVALUATE, IF and END-DISPLAY, and a period after the
      * NOT ON EXCEPTION branch.
           ACCEPT SF
               ON EXCEPTION
                   EVALUATE TRUE
                       WHEN WS-KEY = 1002
                           IF N > 0
                               DISPLAY "L F2           " AT 0101
                               END-DISPLAY
                           END-IF
                   END-EVALUATE
               NOT ON EXCEPTION
                   DISPLAY "L NOT EXCEPTION" AT 0101.
