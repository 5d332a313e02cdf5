       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMLINES.
      * The screen's lines and columns, which a program reads to lay out
      * its screens, and something after them on the same line.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 WS-LINES PIC 9(3).
       01 WS-COLS  PIC 9(3).
       01 X PIC X(3).
       SCREEN SECTION.
       01 S1.
          03 LINE 1 COL 1 VALUE "SIZE".
       PROCEDURE DIVISION.
           DISPLAY S1
           ACCEPT WS-LINES FROM LINES ACCEPT WS-COLS FROM COLUMNS
           DISPLAY WS-LINES AT 0201
           DISPLAY WS-COLS AT 0301
           ACCEPT X AT 0401.
           STOP RUN.
