#!/bin/sh
# Fails when valgrind saw an invalid access, or a block definitely lost whose
# allocation stack passes through tirko.so.
log="$1"
if grep -q "Invalid \(read\|write\|free\)" "$log"; then
  grep -A12 "Invalid \(read\|write\|free\)" "$log" | head -60
  echo "valgrind: 0 passed, 1 failed"
  exit 1
fi
lost=$(awk '/definitely lost in loss record/ {rec=1; buf=$0; next}
            rec && /^==[0-9]+== *$/ {if (buf ~ /tirko\.so/) print buf; rec=0; next}
            rec {buf = buf "\n" $0}' "$log")
if [ -n "$lost" ]; then
  echo "$lost"
  echo "valgrind: 0 passed, 1 failed"
  exit 1
fi
grep "ERROR SUMMARY" "$log" | tail -1
echo "valgrind: 1 passed, 0 failed"
