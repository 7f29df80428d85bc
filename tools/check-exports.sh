#!/bin/sh
# The shared library exports exactly its eight entry points.
so="$1"
want="CleanupG CrossProduct HasIntercept R_init_tirko Standardize TIRKO_GRID UpdateBeta VectorProduct"
have=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$have" = "$want" ]; then
  echo "exports: 1 passed, 0 failed"
else
  echo "exports: expected [$want]"
  echo "exports:      got [$have]"
  echo "exports: 0 passed, 1 failed"
  exit 1
fi
