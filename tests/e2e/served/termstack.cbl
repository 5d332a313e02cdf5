       identification division.
       program-id. termstack.
      * Screens displayed one after another, then one accepted: each
      * stays where it was written.
       data division.
       working-storage section.
       01 n pic 9 value 0.
       screen section.
       01 hdr.
           05 line 1 col 1 value 'HEADER'.
       01 body.
           05 line 3 col 1 value 'Option:'.
           05 line 3 col 9 pic 9 using n.
       01 msg.
           05 line 5 col 1 value 'MESSAGE'.
       procedure division.
           display hdr.
           display body.
           display msg.
           accept body.
           stop run.
