# Damages one directory entry of the first run's user records: record 2 now claims an unpacked
# length of 16 MB, far more than its two stored bytes.
rec=home/q5w/windows/Q5W_DATA/piece.rec
[ -f "$rec" ] || exit 1
dir=$(od -An -t d4 -j 52 -N 4 "$rec")  # the directory's offset in the record-file header
printf '\x00\x00\x00\x01' | dd of="$rec" bs=1 seek=$((dir + 30 + 12)) conv=notrunc status=none
