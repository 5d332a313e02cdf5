       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMFKEYMENU.
      * A customer maintenance form as textbooks write one: a four-digit
      * CRT STATUS, F1 for help, F3 to leave, Enter to save, any other
      * key answered with a message at the foot of the screen; the form
      * is shown again until F3.
       ENVIRONMENT DIVISION.
       CONFIGURATION SECTION.
       SPECIAL-NAMES.
           CRT STATUS IS WS-KEY.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 WS-KEY                PIC 9(4) VALUE ZERO.
          88 KEY-ENTER          VALUE 0000.
          88 KEY-EXIT           VALUE 1003.
       01 WS-CUSTOMER.
          05 WS-CUST-NO         PIC 9(5) VALUE 12345.
          05 WS-CUST-NAME       PIC X(20) VALUE "SMITH AND SONS".
          05 WS-CUST-CITY       PIC X(15) VALUE "LEEDS".
       01 WS-SAVED              PIC 99 VALUE ZERO.
       01 WS-MESSAGE            PIC X(40) VALUE SPACES.
       01 WS-LAST-KEY           PIC X(12) VALUE SPACES.
       SCREEN SECTION.
       01 MAINT-SCREEN.
          05 BLANK SCREEN.
          05 LINE 1 COL 25 VALUE "CUSTOMER MAINTENANCE".
          05 LINE 3 COL 5  VALUE "CUSTOMER NO:".
          05 LINE 3 COL 20 PIC 9(5)  USING WS-CUST-NO.
          05 LINE 4 COL 5  VALUE "NAME:".
          05 LINE 4 COL 20 PIC X(20) USING WS-CUST-NAME.
          05 LINE 5 COL 5  VALUE "CITY:".
          05 LINE 5 COL 20 PIC X(15) USING WS-CUST-CITY.
          05 LINE 7 COL 5  VALUE "SAVED:".
          05 LINE 7 COL 20 PIC Z9 FROM WS-SAVED.
          05 LINE 22 COL 1 VALUE "F1=HELP  F3=EXIT  ENTER=SAVE".
          05 LINE 24 COL 1 PIC X(40) FROM WS-MESSAGE.
          05 LINE 24 COL 50 PIC X(12) FROM WS-LAST-KEY.
       PROCEDURE DIVISION.
       MAIN-PARA.
           PERFORM UNTIL KEY-EXIT
               DISPLAY MAINT-SCREEN
               ACCEPT MAINT-SCREEN
                   ON EXCEPTION
                       MOVE "FUNCTION KEY" TO WS-LAST-KEY
                   NOT ON EXCEPTION
                       MOVE "ENTER" TO WS-LAST-KEY
               END-ACCEPT
               EVALUATE WS-KEY
                   WHEN 0000
                       ADD 1 TO WS-SAVED
                       MOVE "RECORD SAVED" TO WS-MESSAGE
                   WHEN 1001
                       MOVE SPACES TO WS-MESSAGE
                       DISPLAY "HELP: TYPE OVER A FIELD, ENTER SAVES"
                           AT 1010
                       DISPLAY "PRESS ENTER TO GO BACK" AT 1110
                       ACCEPT WS-MESSAGE AT 1210
                   WHEN 1003
                       MOVE "GOODBYE" TO WS-MESSAGE
                   WHEN OTHER
                       MOVE SPACES TO WS-MESSAGE
                       STRING "KEY " WS-KEY " IS NOT IN USE"
                           DELIMITED BY SIZE INTO WS-MESSAGE
               END-EVALUATE
           END-PERFORM
           DISPLAY WS-MESSAGE AT 2401
           DISPLAY WS-CUST-NAME AT 2450
           STOP RUN.
