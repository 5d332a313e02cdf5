       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMPHRASE.
      * A statement's phrases on later lines, after a blank line, a
      * comment line and a debugging line, as cobc reads them.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 X PIC X(3).
       PROCEDURE DIVISION.
           DISPLAY "HELLO" AT 0301

               WITH HIGHLIGHT
           DISPLAY "WORLD"
      * the position follows
               AT 0401
           DISPLAY "AGAIN"
      D
               LINE 5 COL 3
           DISPLAY "ERASED" AT 0610
           DISPLAY "ON CRT" AT 0601

               UPON CRT WITH ERASE EOL
           ACCEPT X

               AT 0801.
           STOP RUN.
