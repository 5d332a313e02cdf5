           display "drawn by the run time" at 1010.
