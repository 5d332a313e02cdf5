       IDENTIFICATION DIVISION.
       PROGRAM-ID. adiscust.
      * A character-screen program as the run time hands its screen
      * statements to the handler: x"AF" enables F3, a DISPLAY shows
      * "Customer", an ACCEPT takes a name, a DISPLAY greets it with the
      * key that ended the accept, and an x"AF" 26 waits for one key.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
      * "Customer" at line 0, column 0: short static text.
       01 TITLE-CODE.
          05 FILLER           PIC X(4)  VALUE X"10004743".
          05 FILLER           PIC X(7)  VALUE "ustomer".
       01 TITLE-CONTROL.
          05 FILLER           PIC X     VALUE X"00".
          05 FILLER           PIC X(3)  VALUE LOW-VALUES.
          05 FILLER           PIC X(2)  VALUE X"000B".
          05 FILLER           PIC X(8)  VALUE LOW-VALUES.
          05 FILLER           PIC X(6)  VALUE "001001".
          05 FILLER           PIC X(20) VALUE LOW-VALUES.
      * A 10-character field at line 3, column 11.
       01 NAME-CODE           PIC X(4)  VALUE X"A0000009".
       01 NAME-DATA.
          05 NAME-FIELD       PIC X(10) VALUE SPACES.
       01 NAME-CONTROL.
          05 FILLER           PIC X     VALUE X"80".
          05 FILLER           PIC X(3)  VALUE LOW-VALUES.
          05 FILLER           PIC X(2)  VALUE X"0004".
          05 FILLER           PIC X(8)  VALUE LOW-VALUES.
          05 FILLER           PIC X(6)  VALUE "003011".
          05 CTL-KEY-1        PIC X     VALUE LOW-VALUES.
          05 CTL-KEY-2        PIC X     VALUE LOW-VALUES.
          05 CTL-KEY-3        PIC X     VALUE LOW-VALUES.
          05 FILLER           PIC X(17) VALUE LOW-VALUES.
      * The greeting: one field of 30 characters at line 5, column 0.
       01 HELLO-CODE          PIC X(4)  VALUE X"1000001D".
       01 HELLO-DATA.
          05 HELLO-LINE       PIC X(30) VALUE SPACES.
       01 HELLO-CONTROL.
          05 FILLER           PIC X     VALUE X"00".
          05 FILLER           PIC X(3)  VALUE LOW-VALUES.
          05 FILLER           PIC X(2)  VALUE X"0004".
          05 FILLER           PIC X(8)  VALUE LOW-VALUES.
          05 FILLER           PIC X(6)  VALUE "005001".
          05 FILLER           PIC X(20) VALUE LOW-VALUES.
      * x"AF" 1: enable user function key 3; x"AF" 26: get one key.
       01 AF-ENABLE           PIC X     VALUE X"01".
       01 AF-ENABLE-KEYS      PIC X(4)  VALUE X"01310301".
       01 AF-GET-KEY          PIC X     VALUE X"1A".
       01 AF-KEY              PIC X(4)  VALUE LOW-VALUES.
       01 AF-CONTROL.
          05 FILLER           PIC X     VALUE X"01".
          05 FILLER           PIC X(39) VALUE LOW-VALUES.
       01 UNUSED-ITEM         PIC X.
       01 NO-DATA             PIC X.
       01 KEY-1               PIC 9(3).
       01 KEY-2               PIC 9(3).
       01 KEY-3               PIC 9(3).
       PROCEDURE DIVISION.
           CALL "OmbrelsAdis" USING AF-ENABLE AF-ENABLE-KEYS
                                    UNUSED-ITEM AF-CONTROL
           CALL "OmbrelsAdis" USING TITLE-CODE NO-DATA UNUSED-ITEM
                                    TITLE-CONTROL
           CALL "OmbrelsAdis" USING NAME-CODE NAME-DATA UNUSED-ITEM
                                    NAME-CONTROL
           COMPUTE KEY-1 = FUNCTION ORD(CTL-KEY-1) - 1
           COMPUTE KEY-2 = FUNCTION ORD(CTL-KEY-2) - 1
           COMPUTE KEY-3 = FUNCTION ORD(CTL-KEY-3) - 1
           STRING "Hello " DELIMITED BY SIZE
                  NAME-FIELD DELIMITED BY SPACE
                  " " KEY-1 " " KEY-2 " " KEY-3 DELIMITED BY SIZE
                  INTO HELLO-LINE
           CALL "OmbrelsAdis" USING HELLO-CODE HELLO-DATA UNUSED-ITEM
                                    HELLO-CONTROL
           CALL "OmbrelsAdis" USING AF-GET-KEY AF-KEY
                                    UNUSED-ITEM AF-CONTROL
           GOBACK.
