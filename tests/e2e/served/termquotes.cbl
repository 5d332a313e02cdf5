       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMQUOTES.
      * Literals with doubled quotes and apostrophes, on one line and
      * continued, in screen entries and in DISPLAYs at a position.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 X PIC X.
       SCREEN SECTION.
       01 S1.
          05 LINE 1 COL 1 VALUE "SAY ""HI"" NOW".
          05 LINE 2 COL 1 VALUE 'IT''S ''OK'''.
          05 LINE 3 COL 1 VALUE "A TEXT WITH ""QUOTED"" WORDS GOING ON  
      -    "PAST ITS LINE AND ""ENDING"" HERE".
       PROCEDURE DIVISION.
           DISPLAY S1
           DISPLAY "SAY ""HELLO"" TWICE" AT 0501
           DISPLAY 'DON''T STOP' AT 0601
           DISPLAY "THE FIRST LINE HOLDS ""ONE"" QUOTED WORD AND RUNS TO
      -    " COLUMN 72, THE SECOND ""TWO""" AT 0701
           DISPLAY 'AN APOSTROPHE''S PLACE ON THE FIRST LINE OF A LITERA
      -    'L THAT GOES ON' AT 1001
           ACCEPT X AT 1201.
           STOP RUN.
