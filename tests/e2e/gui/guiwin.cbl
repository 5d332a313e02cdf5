       identification division.
       program-id. guiwin.
      * Opens two windows and calls a program with the second one.
       data division.
       working-storage section.
       01 main-win usage handle.
       01 side-win usage handle.
       procedure division.
           display window handle in main-win title is 'Main'
               size 80 lines 24.
           display window handle in side-win title is 'Side'
               size 40 lines 10.
           call 'guiwinsub' using side-win
           stop run.
