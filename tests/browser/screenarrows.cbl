       identification division.
       program-id. screenarrows.
      * Up and Down as the terminal moves them: to the first field of
      * the line above or below that has fields, round from the last
      * line to the first; Tab in the order of the fields' places, the
      * screen's entries written in another order.
       environment division.
       input-output section.
       file-control.
           select records-out assign to 'screenarrows.txt'
               organization is line sequential.
       data division.
       file section.
       fd records-out.
       01 record-out pic x(80).
       working-storage section.
       01 fields-in.
           05 f pic x(3) occurs 8.
       screen section.
       01 arrow-scr.
           05 blank screen.
           05 line 1 col 1 value 'Arrows'.
           05 line 10 col 68 pic x(3) using f(2).
           05 line 10 col 13 pic x(3) using f(1).
           05 line 12 col 40 pic x(3) using f(3).
           05 line 14 col 13 pic x(3) using f(4).
           05 line 14 col 68 pic x(3) using f(5).
           05 line 16 col 22 pic x(3) using f(6).
           05 line 16 col 40 pic x(3) using f(7).
           05 line 18 col 70 pic x(3) using f(8).
       procedure division.
           open output records-out
           perform 6 times
               move spaces to fields-in
               accept arrow-scr
               move fields-in to record-out
               write record-out
           end-perform
           close records-out
           stop run.
