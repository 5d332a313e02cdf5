       IDENTIFICATION DIVISION.
       PROGRAM-ID. adisprog.
      * Calls the screen handler as the run time does for a DISPLAY of a
      * compiled screen block, an x"AF" call that enables F3, and an
      * ACCEPT of an opcode stream, then shows what came back in its own
      * data and control blocks.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
      * Display mode: "H" at line 2, column 3; ROWS-TEXT at column 5.
       01 BLOCK-CODE.
          05 BLOCK-KIND       PIC X     VALUE X"00".
          05 BLOCK-MODE       PIC X     VALUE X"01".
          05 FILLER           PIC X(22) VALUE LOW-VALUES.
          05 FILLER           PIC X(4)  VALUE X"02150203".
          05 FILLER           PIC X(4)  VALUE X"10004048".
          05 FILLER           PIC X(4)  VALUE X"02260002".
          05 FILLER           PIC X(4)  VALUE X"10000003".
          05 FILLER           PIC X(4)  VALUE X"00000000".
       01 BLOCK-DATA.
          05 ROWS-TEXT        PIC X(4)  VALUE "Rows".
       01 BLOCK-CONTROL.
          05 FILLER           PIC X     VALUE X"01".
          05 FILLER           PIC X(39) VALUE LOW-VALUES.
      * "Name:" at the start position, then a 10-character field six
      * columns on, whose data follows the 5 bytes of the static text.
       01 STREAM-CODE.
          05 FILLER           PIC X(8)  VALUE X"1000444E616D653A".
          05 FILLER           PIC X(4)  VALUE X"02220006".
          05 FILLER           PIC X(4)  VALUE X"A0000009".
       01 STREAM-DATA.
          05 FILLER           PIC X(5)  VALUE SPACES.
          05 NAME-FIELD       PIC X(10) VALUE "Bob".
       01 STREAM-CONTROL.
          05 CTL-KIND         PIC X     VALUE X"80".
          05 FILLER           PIC X(3)  VALUE LOW-VALUES.
          05 CTL-LENGTH       PIC X(2)  VALUE X"0010".
          05 FILLER           PIC X(8)  VALUE LOW-VALUES.
          05 CTL-LINE         PIC X(3)  VALUE "005".
          05 CTL-COLUMN       PIC X(3)  VALUE "010".
          05 CTL-KEY-1        PIC X     VALUE "x".
          05 CTL-KEY-2        PIC X     VALUE "y".
          05 CTL-KEY-3        PIC X     VALUE "z".
          05 FILLER           PIC X(17) VALUE LOW-VALUES.
      * x"AF" function 1: enable (1) user function keys ("1") from
      * key 3, one key.
       01 AF-FUNCTION         PIC X     VALUE X"01".
       01 AF-PARAMETERS       PIC X(4)  VALUE X"01310301".
       01 AF-CONTROL.
          05 FILLER           PIC X     VALUE X"01".
          05 FILLER           PIC X(39) VALUE LOW-VALUES.
       01 UNUSED-ITEM         PIC X.
       01 KEY-1               PIC 9(3).
       01 KEY-2               PIC 9(3).
       01 KEY-3               PIC 9(3).
       PROCEDURE DIVISION.
           CALL "OmbrelsAdis" USING BLOCK-CODE BLOCK-DATA UNUSED-ITEM
                                    BLOCK-CONTROL
           CALL "OmbrelsAdis" USING AF-FUNCTION AF-PARAMETERS
                                    UNUSED-ITEM AF-CONTROL
           CALL "OmbrelsAdis" USING STREAM-CODE STREAM-DATA UNUSED-ITEM
                                    STREAM-CONTROL
           COMPUTE KEY-1 = FUNCTION ORD(CTL-KEY-1) - 1
           COMPUTE KEY-2 = FUNCTION ORD(CTL-KEY-2) - 1
           COMPUTE KEY-3 = FUNCTION ORD(CTL-KEY-3) - 1
           DISPLAY "[" NAME-FIELD "]"
           DISPLAY "KEYS " KEY-1 " " KEY-2 " " KEY-3
           GOBACK.
