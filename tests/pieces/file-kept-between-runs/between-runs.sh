# The first run's file on disk: its lines end in CR LF, the last one without an end.
printf 'line one\r\nline two\r\nline three' | cmp -s - home/q5w/windows/Q5W_DATA/learner.txt
