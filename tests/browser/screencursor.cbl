       identification division.
       program-id. screencursor.
      * A menu chosen by moving the cursor: the program reads where the
      * cursor stood when the user pressed Enter (CURSOR IS), and writes
      * the entry of that line; the next ACCEPT starts there.
       environment division.
       configuration section.
       special-names.
           cursor is cur-pos.
       input-output section.
       file-control.
           select records-out assign to 'screencursor.txt'
               organization is line sequential.
       data division.
       file section.
       fd records-out.
       01 record-out pic x(40).
       working-storage section.
       01 cur-pos.
           05 cur-line pic 99.
           05 cur-col pic 99.
       01 picks.
           05 pick pic x occurs 3.
       01 chosen pic x(10).
       01 rounds pic 9 value 0.
       screen section.
       01 menu-scr.
           05 blank screen.
           05 line 1 col 1 value 'Choose with the arrows and Enter'.
           05 line 3 col 2 pic x using pick(1).
           05 col 4 value 'Apples'.
           05 line 4 col 2 pic x using pick(2).
           05 col 4 value 'Pears'.
           05 line 5 col 2 pic x using pick(3).
           05 col 4 value 'Plums'.
       procedure division.
           open output records-out
           move zero to cur-pos
           perform 3 times
               move spaces to picks
               accept menu-scr
               evaluate cur-line
                   when 3 move 'Apples' to chosen
                   when 4 move 'Pears' to chosen
                   when 5 move 'Plums' to chosen
                   when other move 'nothing' to chosen
               end-evaluate
               move spaces to record-out
               string cur-line ' ' cur-col ' ' chosen
                   delimited by size into record-out
               write record-out
           end-perform
           close records-out
           stop run.
