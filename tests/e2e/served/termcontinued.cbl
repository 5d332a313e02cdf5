       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMCONTINUED.
      * Literals continued with "-" in column 7 keep every part:
      * a VALUE, DISPLAY literals over two lines and three, one
      * with blanks up to column 72.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 X PIC X(3).
       SCREEN SECTION.
       01 S1.
          03 LINE 2 COL 1 VALUE "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
      -        "BBBB".
          03 LINE 3 COL 1 PIC X(3) USING X.
       PROCEDURE DIVISION.
           DISPLAY S1
           DISPLAY "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC
      -    "DDDD" AT 0501
           DISPLAY "EEE                                                 
      -    "FFF" AT 0601
           DISPLAY
                                                 "GGGGGGGGGGGGGGGGGGGGGG
      -                                                 "HHHHHHHHHHHHHHH
      -    "II" AT 0701
           ACCEPT S1.
           STOP RUN.

