       identification division.
       program-id. termupdate.
      * ACCEPT at a position starts with an empty field, and with the
      * item's value under UPDATE; Enter alone gives the program what the
      * field holds.
       data division.
       working-storage section.
       01 answer pic x(3) value 'YES'.
       01 qty pic 9(3) value 42.
       01 code-x pic x(3) value 'ABC'.
       01 cnt pic 9(3) value 17.
       procedure division.
           display 'A:' at 0201.
           accept answer at 0205.
           display 'N:' at 0301.
           accept qty at 0305.
           display 'B:' at 0401.
           accept code-x at 0405 with update.
           display 'M:' at 0501.
           accept cnt line 5 col 5 update.
           display '[' at 0701 answer at 0702 ']' at 0705.
           display '[' at 0801 qty at 0802 ']' at 0805.
           display '[' at 0901 code-x at 0902 ']' at 0905.
           display '[' at 1001 cnt at 1002 ']' at 1005.
           accept answer at 1201 update.
           stop run.
