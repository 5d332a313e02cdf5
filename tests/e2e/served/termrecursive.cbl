       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMRECURSIVE RECURSIVE.
      * A main program that calls itself: its EXIT PROGRAM returns from
      * the call, and in the main program it goes on.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 DEPTH PIC 9 VALUE 0.
       01 X PIC X(3).
       PROCEDURE DIVISION.
           ADD 1 TO DEPTH
           DISPLAY "START" AT LINE DEPTH COL 1
           IF DEPTH < 2
              CALL "TERMRECURSIVE"
              DISPLAY "BACK IN THE FIRST" AT 0501
              ACCEPT X AT 0601
           END-IF
           EXIT PROGRAM.
           DISPLAY "PAST EXIT PROGRAM" AT 0801
           ACCEPT X AT 0901
           STOP RUN.
