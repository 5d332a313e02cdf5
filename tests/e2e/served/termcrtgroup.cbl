       IDENTIFICATION DIVISION.
       PROGRAM-ID. TERMCRTGROUP.
      * A CRT STATUS group of 9 and X parts holds the key's four digits.
       ENVIRONMENT DIVISION.
       CONFIGURATION SECTION.
       SPECIAL-NAMES.
           CRT STATUS IS KEY-STATUS.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 KEY-STATUS.
          03 KEY-1 PIC 9.
          03 KEY-2 PIC X(3).
       01 X PIC X(3).
       PROCEDURE DIVISION.
           ACCEPT X AT 0201
           DISPLAY KEY-STATUS AT 0301
           ACCEPT X AT 0401
           DISPLAY KEY-STATUS AT 0501
           ACCEPT X AT 0601.
           STOP RUN.
