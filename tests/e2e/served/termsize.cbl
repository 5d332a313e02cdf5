       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMSIZE.
      * SIZE on screen entries, which cobc reads and leaves: each shows
      * as it would without it.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 X PIC X(3) VALUE "abc".
       SCREEN SECTION.
       01 S1.
          03 LINE 2 COL 1 VALUE SPACES SIZE 80.
          03 LINE 3 COL 1 VALUE "AB" SIZE IS 10.
          03 LINE 3 COL 4 VALUE "CD".
          03 LINE 4 COL 1 PIC X(3) USING X SIZE 5.
       PROCEDURE DIVISION.
           DISPLAY "XXXXXXXXXX" AT 0201
           DISPLAY S1
           ACCEPT S1.
           STOP RUN.
