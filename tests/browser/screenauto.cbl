       identification division.
       program-id. screenauto.
      * AUTO: a full field moves the cursor on by itself, and the last
      * field of an ACCEPT, full, ends it; each ACCEPT writes a record.
       environment division.
       input-output section.
       file-control.
           select records-out assign to 'screenauto.txt'
               organization is line sequential.
       data division.
       file section.
       fd records-out.
       01 record-out pic x(40).
       working-storage section.
       01 card pic x(4).
       01 pin pic x(2).
       01 note-in pic x(3).
       01 answer pic x.
       screen section.
       01 card-scr.
           05 blank screen.
           05 line 1 col 1 value 'Card:'.
           05 line 1 col 7 pic x(4) using card auto.
           05 line 2 col 1 value 'PIN:'.
           05 line 2 col 7 pic x(2) using pin auto.
           05 line 3 col 1 value 'Note:'.
           05 line 3 col 7 pic x(3) using note-in.
       01 answer-scr.
           05 line 5 col 1 value 'Right? (y/n)'.
           05 line 5 col 14 pic x using answer auto.
       procedure division.
           open output records-out
           perform 2 times
               move spaces to card pin note-in answer
               accept card-scr
               accept answer-scr
               move spaces to record-out
               string card '|' pin '|' note-in '|' answer
                   delimited by size into record-out
               write record-out
           end-perform
           close records-out
           stop run.
