       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMEXCEPTION.
      * ACCEPT ... ON EXCEPTION ... NOT ON EXCEPTION of a screen and at
      * a position, with and without END-ACCEPT, ended by Enter and by
      * F2: the branch the run time runs. NOT ON EXCEPTION after a
      * DISPLAY in the ON EXCEPTION branch is that DISPLAY's, as cobc
      * reads it; those DISPLAYs stand where their ACCEPT is, which
      * cobc's build would otherwise place where they are.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 NAME-IN PIC X(5).
       01 X PIC X(3).
       01 MSG PIC X(12) VALUE SPACES.
       SCREEN SECTION.
       01 S1.
          03 LINE 2 COL 1 VALUE "NAME:".
          03 LINE 2 COL 7 PIC X(5) USING NAME-IN.
       PROCEDURE DIVISION.
           DISPLAY S1
           ACCEPT S1 ON EXCEPTION MOVE "1 EXCEPTION" TO MSG.
           DISPLAY MSG AT 0402
           ACCEPT S1 ON EXCEPTION MOVE "2 EXCEPTION" TO MSG.
           DISPLAY MSG AT 0502
           ACCEPT S1
             ON EXCEPTION MOVE "3 EXCEPTION" TO MSG
             NOT ON EXCEPTION MOVE "3 NONE" TO MSG
           END-ACCEPT
           DISPLAY MSG AT 0602
           ACCEPT S1
             ON EXCEPTION MOVE "4 EXCEPTION" TO MSG
             NOT ON EXCEPTION MOVE "4 NONE" TO MSG
           END-ACCEPT
           DISPLAY MSG AT 0702
           ACCEPT X AT 1001
               ON EXCEPTION MOVE "5 EXCEPTION" TO MSG
               NOT ON EXCEPTION MOVE "5 NONE" TO MSG
           END-ACCEPT
           DISPLAY MSG AT 1102
           MOVE SPACES TO MSG
           ACCEPT X AT 1201 NOT ON EXCEPTION MOVE "6 NONE" TO MSG.
           DISPLAY MSG AT 1302
           ACCEPT X AT 1401 ON EXCEPTION
               DISPLAY "7 EXCEPTION" AT 1401
               NOT ON EXCEPTION DISPLAY "7 DISPLAYED" AT 1401
           END-ACCEPT
           ACCEPT X AT 2001.
           STOP RUN.
