       identification division.
       program-id. screennumbers.
      * Numbers as the terminal shows them after an ACCEPT: a field of
      * digits with zeros, an edited one and signed ones, each redrawn
      * from its item; texts JUSTIFIED RIGHT. The screen stays while a
      * field at a position takes the last key.
       environment division.
       input-output section.
       file-control.
           select records-out assign to 'screennumbers.txt'
               organization is line sequential.
       data division.
       file section.
       fd records-out.
       01 record-out pic x(80).
       working-storage section.
       01 count-n pic 9(16).
       01 edited-n pic z(8),99.
       01 signed-n pic s9(4) sign leading separate.
       01 minus-n pic -9(4).
       01 answer pic x.
       01 coins pic x(4) value 'Gold'.
       01 name-in pic x(12).
       screen section.
       01 number-scr.
           05 blank screen.
           05 line 2 col 1 value 'Count:'.
           05 col 10 pic 9(16) using count-n blank when zero.
           05 line 3 col 1 value 'Edited:'.
           05 col 10 pic z(8),99 using edited-n blank when zero.
           05 line 4 col 1 value 'Signed:'.
           05 col 10 pic s9(4) using signed-n sign leading separate.
           05 line 5 col 1 value 'Minus:'.
           05 col 10 pic -9(4) using minus-n blank when zero.
           05 line 8 col 1 value 'Coins:'.
           05 col 10 pic x(10) using coins justified right.
           05 line 9 col 1 value 'Name:'.
           05 col 10 pic x(8) using name-in justified right.
       procedure division.
           open output records-out
           accept number-scr
           move spaces to record-out
           string count-n '|' edited-n '|' signed-n '|' minus-n '|'
               coins '|' name-in '|' delimited by size into record-out
           write record-out
           close records-out
           display 'Done:' at 1201
           accept answer at 1207
           stop run.
