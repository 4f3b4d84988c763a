#pragma once
// The bar table entry that scan-line step n of a pass shows, computed from the run formula
// rather than the routine's counters: step n belongs to run k, the largest k with
// k(k-1)/2 <= n, and shows entry n - k(k-1)/2.

inline int EntryOfStep(int n) {
  int k = 1;
  while ((k + 1) * k / 2 <= n) ++k;
  return n - k * (k - 1) / 2;
}
