       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMBLANKGROUP.
      * BLANK SCREEN on a group entry, at level 01 or below, blanks
      * nothing: the terminal's run time clears the screen for the
      * BLANK SCREEN of an elementary entry only.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 CHOICE PIC X.
       01 CNT PIC 9(4) VALUE 0.
       SCREEN SECTION.
       01 S1 BLANK SCREEN.
          05 LINE 2 COL 5 VALUE "FIRST MENU".
          05 LINE 6 COL 5 VALUE "CHOICE: ".
          05 LINE 6 COL 13 PIC X USING CHOICE.
       01 S2.
          05 G1 BLANK SCREEN.
             10 LINE 3 COL 5 VALUE "SECOND MENU".
          05 LINE 7 COL 5 VALUE "CHOICE: ".
          05 LINE 7 COL 13 PIC X USING CHOICE.
       PROCEDURE DIVISION.
           DISPLAY "BEFORE" AT 1001
           PERFORM 2 TIMES
              DISPLAY S1
              ACCEPT S1
              ADD 1 TO CNT
              DISPLAY CNT AT 0801
           END-PERFORM
           DISPLAY S2
           ACCEPT S2
           STOP RUN.
