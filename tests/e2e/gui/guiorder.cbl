       identification division.
       program-id. guiorder.
      * Two windows; an order screen on the second is accepted, and the
      * typed name with the key that ended the accept comes back on a
      * second screen of the same window.
       data division.
       working-storage section.
       01 main-win usage handle.
       01 detail-win usage handle.
       01 name-val pic x(20) value 'Bob'.
       01 greeting pic x(20).
       01 key-code pic 9(2).
       screen section.
       01 order-scr.
           05 label 'Customer' line 2 col 3.
           05 name-fld entry-field line 2 col 14 size 20
              value name-val.
           05 push-button 'Send' exception-value 13 line 4 col 32
              size 6.
       01 reply-scr.
           05 reply-fld entry-field line 2 col 3 size 20
              value greeting.
       procedure division.
           display window handle in main-win title is 'Orders'
               size 80 lines 24.
           display window handle in detail-win title is 'Detail'
               size 60 lines 20.
           display order-scr upon detail-win.
           accept order-scr.
           inquire name-fld value in name-val.
           move oa-key-code-1 to key-code
           string 'Hi ' delimited by size
                  name-val delimited by space
                  ' ' oa-key-type '/' key-code delimited by size
                  into greeting
           display reply-scr upon detail-win.
           accept reply-scr.
           stop run.
