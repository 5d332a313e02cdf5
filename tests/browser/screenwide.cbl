       identification division.
       program-id. screenwide.
      * Fields longer than what is left of their line: 160 with AUTO
      * from column 1, 81 with and without AUTO from column 60, 2000
      * with AUTO filling the screen and 2000 from column 60, past the
      * screen's end; then 160 at a position, empty. Each ACCEPT writes
      * what each field took.
       environment division.
       input-output section.
       file-control.
           select records-out assign to 'screenwide.txt'
               organization is line sequential.
       data division.
       file section.
       fd records-out.
       01 record-out pic x(2100).
       working-storage section.
       01 desc pic x(160).
       01 code-b pic xx value '01'.
       01 note-a pic x(81).
       01 note-b pic x(81).
       01 tail-c pic x(3).
       01 whole pic x(2000).
       01 rest pic x(2000).
       01 round-no pic 9 value 0.
       screen section.
       01 desc-scr.
           05 blank screen.
           05 line 5 col 1 value 'Desc:'.
           05 line 6 col 1 pic x(160) using desc auto.
           05 line 9 col 1 pic xx using code-b auto.
       01 note-scr.
           05 blank screen.
           05 line 3 col 50 value 'Notes:'.
           05 line 3 col 60 pic x(81) using note-a auto.
           05 line 6 col 60 pic x(81) using note-b background-color 1.
           05 line 8 col 1 value 'Tail:'.
           05 line 8 col 7 pic x(3) using tail-c.
       01 whole-scr.
           05 blank screen.
           05 line 1 col 1 pic x(2000) using whole auto.
       01 rest-scr.
           05 blank screen.
           05 line 2 col 50 value 'Rest:'.
           05 line 2 col 60 pic x(2000) using rest.
       procedure division.
           open output records-out
           perform 2 times
               add 1 to round-no
               accept desc-scr
               move spaces to record-out
               string round-no '|' desc '|' code-b '|'
                   delimited by size into record-out
               write record-out
           end-perform
           accept note-scr
           move spaces to record-out
           string note-a '|' note-b '|' tail-c '|'
               delimited by size into record-out
           write record-out
           accept whole-scr
           move whole to record-out
           write record-out
           accept rest-scr
           move rest to record-out
           write record-out
           accept desc at 2001
           move desc to record-out
           write record-out
           close records-out
           stop run.
