       identification division.
       program-id. screenrequired.
      * REQUIRED and FULL: an ACCEPT ends only when the required field
      * holds something and the full one is filled or left empty, as
      * the run time holds them; each ACCEPT writes a record.
       environment division.
       input-output section.
       file-control.
           select records-out assign to 'screenrequired.txt'
               organization is line sequential.
       data division.
       file section.
       fd records-out.
       01 record-out pic x(40).
       working-storage section.
       01 name-in pic x(4).
       01 code-in pic x(4).
       screen section.
       01 entry-scr.
           05 blank screen.
           05 line 1 col 1 value 'Name:'.
           05 line 1 col 8 pic x(4) using name-in required.
           05 line 2 col 1 value 'Code:'.
           05 line 2 col 8 pic x(4) using code-in full.
       procedure division.
           open output records-out
           perform 3 times
               move spaces to name-in code-in
               accept entry-scr
               move spaces to record-out
               string '[' name-in '] [' code-in ']'
                   delimited by size into record-out
               write record-out
           end-perform
           close records-out
           stop run.
